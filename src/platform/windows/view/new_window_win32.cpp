#include "platform/windows/view/new_window_win32.hpp"

#include <utility>

#include "platform/windows/support/handles_win32.hpp"
#include "platform/windows/page/page_channel_rules.hpp"
#include "platform/windows/view/user_actions_win32.hpp"
#include "platform/windows/view/webview_win32.hpp"
#include "platform/windows/support/text_win32.hpp"
#include "shell/policy/handler_address.hpp"
#include "shell/policy/new_window_routing.hpp"

namespace platform::windows {

NewWindowWin32::NewWindowWin32(const ViewContextWin32& context)
    : view_(context.view),
      environment_(context.environment),
      in_private_(context.settings.incognito),
      host_(context.host),
      actions_(context.user_actions),
      post_(context.poster()) {}

shell::BackendResult<std::unique_ptr<NewWindowWin32>> NewWindowWin32::attach(ViewContextWin32& context) {
  std::unique_ptr<NewWindowWin32> self(new NewWindowWin32(context));
  NewWindowWin32* raw = self.get();
  const HRESULT hr = subscribe(
      raw->requested_, raw->view_, &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
      make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
          [raw](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            raw->on_request(args);
            return S_OK;
          }));
  if (FAILED(hr)) return refused("NewWindowRequested", hr);
  // Runtimes before the 18th version ask the user themselves and hand the
  // address over whole.
  if (auto view18 = raw->view_.query<ICoreWebView2_18>()) {
    const HRESULT external = subscribe(
        raw->external_, view18, &ICoreWebView2_18::add_LaunchingExternalUriScheme,
        &ICoreWebView2_18::remove_LaunchingExternalUriScheme,
        make_handler<ICoreWebView2LaunchingExternalUriSchemeEventHandler>(
            [raw](ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) -> HRESULT {
              raw->on_external(args);
              return S_OK;
            }));
    if (FAILED(external)) return refused("LaunchingExternalUriScheme", external);
  }
  return self;
}

void NewWindowWin32::on_external(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
  if (host_ == nullptr) return;
  LPWSTR uri = nullptr;
  const std::string address = SUCCEEDED(args->get_Uri(&uri)) ? narrow(take_co_string(uri)) : std::string();
  // Other schemes stay the engine's (it asks the user first).
  if (!shell::is_handler_address(address)) return;
  BOOL user = FALSE;
  if (FAILED(args->get_IsUserInitiated(&user))) user = FALSE;
  LPWSTR initiating = nullptr;
  // Empty when the host itself navigated there: then no page asked.
  const std::string origin =
      SUCCEEDED(args->get_InitiatingOrigin(&initiating)) ? origin_of_source(narrow(take_co_string(initiating))) : "null";
  const shell::NewWindowRequest request{address, origin, user != FALSE};
  const shell::NewWindowRoute planned = host_->new_window_route(request).route;
  // The start page's own links stay the engine's, as they were; without
  // the user's click nothing opens.
  if (planned != shell::NewWindowRoute::kDefaultHandler && user != FALSE) return;
  // The engine would hand the handler the whole address (attach= too).
  args->put_Cancel(TRUE);
  if (planned == shell::NewWindowRoute::kDefaultHandler) route(request);
}

NewWindowWin32::~NewWindowWin32() = default;

void NewWindowWin32::on_request(ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Whatever the route, the engine opens no window of its own.
  args->put_Handled(TRUE);
  if (host_ == nullptr) return;
  LPWSTR uri = nullptr;
  const std::string address = SUCCEEDED(args->get_Uri(&uri)) ? narrow(take_co_string(uri)) : std::string();
  BOOL user = FALSE;
  if (FAILED(args->get_IsUserInitiated(&user))) user = FALSE;
  std::string opener = opener_origin(args);
  const shell::NewWindowDecision decision = route({address, opener, user != FALSE});
  if (decision.route != shell::NewWindowRoute::kFollow) return;
  follower_.reset();
  follower_ = FollowerWin32::start(args, environment_.get(), in_private_, host_, post_, std::move(opener), user != FALSE,
                                   UserActionsWin32::now());
}

shell::NewWindowDecision NewWindowWin32::route(const shell::NewWindowRequest& request) {
  // The engine's gesture outlives the click (timers, promise chains, a
  // host's script): one action of the user's opens one window, whatever
  // carries the gesture.
  if (actions_ != nullptr && host_->new_window_route(request).route != shell::NewWindowRoute::kNothing &&
      !actions_->spend(shell::ActionUse::kNewWindow)) {
    actions_->refuse(shell::ActionUse::kNewWindow);
    return {};
  }
  return host_->on_new_window(request);
}

std::string NewWindowWin32::opener_origin(ICoreWebView2NewWindowRequestedEventArgs* args) const {
  // The frame that asked, where the runtime names it (the third version of
  // the arguments): a click in another site's frame is that site's, not the
  // page's.
  ComPtr<ICoreWebView2NewWindowRequestedEventArgs> request(args);
  if (auto args3 = request.query<ICoreWebView2NewWindowRequestedEventArgs3>()) {
    ComPtr<ICoreWebView2FrameInfo> frame;
    LPWSTR source = nullptr;
    if (SUCCEEDED(args3->get_OriginalSourceFrameInfo(frame.put())) && frame && SUCCEEDED(frame->get_Source(&source))) {
      return origin_of_source(narrow(take_co_string(source)));
    }
  }
  // Older runtimes: the document the window shows.
  LPWSTR source = nullptr;
  if (SUCCEEDED(view_->get_Source(&source))) return origin_of_source(narrow(take_co_string(source)));
  return "null";
}

FollowerWin32::FollowerWin32(shell::BackendHost* host, PostToMain post, std::string opener_origin, bool user,
                             shell::Millis opened)
    : host_(host), post_(std::move(post)), opener_origin_(std::move(opener_origin)), user_(user), opened_(opened),
      link_(std::make_shared<Link>(Link{this})) {}

FollowerWin32::~FollowerWin32() {
  link_->follower = nullptr;
  close();
}

std::unique_ptr<FollowerWin32> FollowerWin32::start(ICoreWebView2NewWindowRequestedEventArgs* args,
                                                    ICoreWebView2Environment* environment, bool in_private,
                                                    shell::BackendHost* host, PostToMain post,
                                                    std::string opener_origin, bool user, shell::Millis opened) {
  std::unique_ptr<FollowerWin32> self(
      new FollowerWin32(host, std::move(post), std::move(opener_origin), user, opened));
  // A plain popup of a system class, never shown: the engine needs a
  // parent window for the view.
  self->window_.reset(CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr));
  if (!self->window_) return nullptr;
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.put())) || !deferral) return nullptr;
  ComPtr<ICoreWebView2NewWindowRequestedEventArgs> request(args);
  auto on_created = [link = self->link_, request, deferral](HRESULT hr, ICoreWebView2Controller* controller) -> HRESULT {
    // Whatever happens below, the engine's wait for a window ends here.
    struct Completes {
      ICoreWebView2Deferral* deferral;
      ~Completes() { deferral->Complete(); }
    } completes{deferral.get()};
    if (FollowerWin32* follower = link->follower) {
      follower->on_created(hr, controller, request.get());
    } else if (SUCCEEDED(hr) && controller != nullptr) {
      // Replaced or closed with its opener while the engine was making
      // it: the view nobody will use goes at once.
      controller->Close();
    }
    return S_OK;
  };
  const HRESULT hr = create_controller(
      environment, self->window_.get(), in_private,
      make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(on_created).get());
  if (FAILED(hr)) {
    deferral->Complete();
    return nullptr;
  }
  return self;
}

void FollowerWin32::on_created(HRESULT hr, ICoreWebView2Controller* controller,
                               ICoreWebView2NewWindowRequestedEventArgs* request) {
  if (FAILED(hr) || controller == nullptr) return;
  controller_ = ComPtr<ICoreWebView2Controller>(controller);
  if (FAILED(controller->get_CoreWebView2(view_.put())) || !view_) return;
  subscribe(starting_, view_, &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
            make_handler<ICoreWebView2NavigationStartingEventHandler>(
                [link = link_](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* navigation) -> HRESULT {
                  if (FollowerWin32* follower = link->follower) follower->on_starting(navigation);
                  return S_OK;
                }));
  // The opener closed it before sending it anywhere.
  subscribe(close_requested_, view_, &ICoreWebView2::add_WindowCloseRequested,
            &ICoreWebView2::remove_WindowCloseRequested,
            make_handler<ICoreWebView2WindowCloseRequestedEventHandler>([link = link_](ICoreWebView2*, IUnknown*) -> HRESULT {
              if (FollowerWin32* follower = link->follower) follower->close_later();
              return S_OK;
            }));
  // Refused (not the opener's profile, or already navigated): the opener
  // gets no window, and the hidden one goes.
  if (FAILED(request->put_NewWindow(view_.get()))) close_later();
}

void FollowerWin32::on_starting(ICoreWebView2NavigationStartingEventArgs* navigation) {
  LPWSTR target = nullptr;
  if (done_ || FAILED(navigation->get_Uri(&target))) return;
  const std::string address = narrow(take_co_string(target));
  if (shell::is_empty_window_address(address)) return;
  // Its first real address: routed as if the request had named it, and
  // nothing loads here.
  navigation->put_Cancel(TRUE);
  done_ = true;
  // The window spent the action that opened it; the gesture passes on only
  // if its opener sends it on soon.
  const bool inherits = user_ && shell::empty_window_inherits(opened_, UserActionsWin32::now());
  host_->on_new_window({address, opener_origin_, inherits});
  close_later();
}

void FollowerWin32::close_later() {
  post_([link = link_] {
    if (FollowerWin32* follower = link->follower) follower->close();
  });
}

void FollowerWin32::close() {
  starting_.end();
  close_requested_.end();
  view_.reset();
  if (controller_) controller_->Close();
  controller_.reset();
  window_.reset();
}

}  // namespace platform::windows
