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

// The hidden window and its view, and what the route needs to know again.
struct NewWindowWin32::Follower {
  WindowHandle window;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  EventSubscription starting, close_requested;
  std::string opener_origin;
  bool user = false;
  shell::Millis opened{0};
  bool done = false;

  ~Follower() { close(); }
  void close() {
    starting.end();
    close_requested.end();
    view.reset();
    if (controller) controller->Close();
    controller.reset();
    window.reset();
  }
};

NewWindowWin32::NewWindowWin32(ComPtr<ICoreWebView2> view, ComPtr<ICoreWebView2Environment> environment,
                                 bool in_private, shell::BackendHost* host, UserActionsWin32* actions,
                                 PostToMain post)
    : view_(std::move(view)), environment_(std::move(environment)), in_private_(in_private), host_(host),
      actions_(actions), post_(std::move(post)) {}

std::unique_ptr<NewWindowWin32> NewWindowWin32::attach(ComPtr<ICoreWebView2> view,
                                                         ComPtr<ICoreWebView2Environment> environment, bool in_private,
                                                         shell::BackendHost* host, UserActionsWin32* actions,
                                                         PostToMain post) {
  std::unique_ptr<NewWindowWin32> self(
      new NewWindowWin32(std::move(view), std::move(environment), in_private, host, actions, std::move(post)));
  NewWindowWin32* raw = self.get();
  const HRESULT hr = subscribe(
      raw->requested_, raw->view_, &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
      make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
          [raw](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            raw->on_request(args);
            return S_OK;
          }));
  if (FAILED(hr)) return nullptr;
  // Runtimes before the 18th version ask the user themselves and hand the
  // address over whole.
  if (auto view18 = raw->view_.query<ICoreWebView2_18>()) {
    subscribe(raw->external_, view18, &ICoreWebView2_18::add_LaunchingExternalUriScheme,
              &ICoreWebView2_18::remove_LaunchingExternalUriScheme,
              make_handler<ICoreWebView2LaunchingExternalUriSchemeEventHandler>(
                  [raw](ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) -> HRESULT {
                    raw->on_external(args);
                    return S_OK;
                  }));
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

NewWindowWin32::~NewWindowWin32() {
  requested_.end();
  external_.end();
  drop_follower();
}

void NewWindowWin32::drop_follower() {
  if (follower_) follower_->close();
  follower_.reset();
}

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
  if (decision.route == shell::NewWindowRoute::kFollow) follow(args, std::move(opener), user != FALSE);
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

void NewWindowWin32::follow(ICoreWebView2NewWindowRequestedEventArgs* args, std::string opener_origin, bool user) {
  drop_follower();
  auto follower = std::make_shared<Follower>();
  follower->opener_origin = std::move(opener_origin);
  follower->user = user;
  follower->opened = UserActionsWin32::now();
  // A plain popup of a system class, never shown: the engine needs a
  // parent window for the view.
  follower->window.reset(CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                         GetModuleHandleW(nullptr), nullptr));
  if (!follower->window) return;
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.put())) || !deferral) return;
  follower_ = follower;
  ComPtr<ICoreWebView2NewWindowRequestedEventArgs> request(args);
  std::weak_ptr<Follower> weak = follower;
  shell::BackendHost* host = host_;
  PostToMain post = post_;
  // Neither the handlers below nor the tasks they post use this object:
  // it may be gone (its window closed) before they run; the follower they
  // hold weakly is closed with it.
  auto on_created = [weak, request, deferral, host, post](HRESULT hr, ICoreWebView2Controller* controller) -> HRESULT {
    // Whatever happens below, the engine's wait for a window ends here.
    struct Completes {
      ICoreWebView2Deferral* deferral;
      ~Completes() { deferral->Complete(); }
    } completes{deferral.get()};
    auto f = weak.lock();
    if (f && SUCCEEDED(hr) && controller != nullptr) {
      f->controller = ComPtr<ICoreWebView2Controller>(controller);
      if (SUCCEEDED(controller->get_CoreWebView2(f->view.put())) && f->view) {
        Follower* raw = f.get();
        subscribe(
            f->starting, f->view, &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
            make_handler<ICoreWebView2NavigationStartingEventHandler>(
                [weak, raw, host, post](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* nav) -> HRESULT {
                  LPWSTR target = nullptr;
                  if (raw->done || FAILED(nav->get_Uri(&target))) return S_OK;
                  const std::string address = narrow(take_co_string(target));
                  if (shell::is_empty_window_address(address)) return S_OK;
                  // Its first real address: routed as if the request had
                  // named it, and nothing loads here.
                  nav->put_Cancel(TRUE);
                  raw->done = true;
                  // The window spent the action that opened it; the gesture
                  // passes on only if its opener sends it on soon.
                  const bool inherits =
                      raw->user && shell::empty_window_inherits(raw->opened, UserActionsWin32::now());
                  host->on_new_window({address, raw->opener_origin, inherits});
                  post([weak] {
                    if (auto gone = weak.lock()) gone->close();
                  });
                  return S_OK;
                }));
        // The opener closed it before sending it anywhere.
        subscribe(f->close_requested, f->view, &ICoreWebView2::add_WindowCloseRequested,
                  &ICoreWebView2::remove_WindowCloseRequested,
                  make_handler<ICoreWebView2WindowCloseRequestedEventHandler>(
                      [weak, post](ICoreWebView2*, IUnknown*) -> HRESULT {
                        post([weak] {
                          if (auto gone = weak.lock()) gone->close();
                        });
                        return S_OK;
                      }));
        if (FAILED(request->put_NewWindow(f->view.get()))) {
          // Refused (not the opener's profile, or already navigated): the
          // opener gets no window, and the hidden one goes.
          post([weak] {
            if (auto gone = weak.lock()) gone->close();
          });
        }
      }
    }
    return S_OK;
  };
  const HRESULT hr = create_controller(
      environment_.get(), follower->window.get(), in_private_,
      make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(on_created).get());
  if (FAILED(hr)) {
    deferral->Complete();
    drop_follower();
  }
}

}  // namespace platform::windows
