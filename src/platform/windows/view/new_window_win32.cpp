#include "platform/windows/view/new_window_win32.hpp"

#include <utility>

#include "platform/windows/support/handles_win32.hpp"
#include "platform/windows/page/page_channel_rules.hpp"
#include "platform/windows/view/webview_win32.hpp"
#include "platform/windows/support/text_win32.hpp"
#include "shell/policy/new_window_routing.hpp"

namespace platform::windows {

// The hidden window and its view, and what the route needs to know again.
struct NewWindowWin32::Follower {
  WindowHandle window;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  EventRegistrationToken starting{}, close_requested{};
  std::string opener_origin;
  bool user = false;
  bool done = false;

  ~Follower() { close(); }
  void close() {
    if (view) {
      view->remove_NavigationStarting(starting);
      view->remove_WindowCloseRequested(close_requested);
    }
    view.reset();
    if (controller) controller->Close();
    controller.reset();
    window.reset();
  }
};

NewWindowWin32::NewWindowWin32(ComPtr<ICoreWebView2> view, ComPtr<ICoreWebView2Environment> environment,
                                 bool in_private, shell::BackendHost* host, PostToMain post)
    : view_(std::move(view)), environment_(std::move(environment)), in_private_(in_private), host_(host),
      post_(std::move(post)) {}

std::unique_ptr<NewWindowWin32> NewWindowWin32::attach(ComPtr<ICoreWebView2> view,
                                                         ComPtr<ICoreWebView2Environment> environment, bool in_private,
                                                         shell::BackendHost* host, PostToMain post) {
  std::unique_ptr<NewWindowWin32> self(
      new NewWindowWin32(std::move(view), std::move(environment), in_private, host, std::move(post)));
  NewWindowWin32* raw = self.get();
  const HRESULT hr = raw->view_->add_NewWindowRequested(
      make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
          [raw](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            raw->on_request(args);
            return S_OK;
          })
          .get(),
      &raw->requested_);
  if (FAILED(hr)) return nullptr;
  return self;
}

NewWindowWin32::~NewWindowWin32() {
  view_->remove_NewWindowRequested(requested_);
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
  const shell::NewWindowDecision decision = host_->on_new_window({address, opener, user != FALSE});
  if (decision.route == shell::NewWindowRoute::kFollow) follow(args, std::move(opener), user != FALSE);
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
        f->view->add_NavigationStarting(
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
                  host->on_new_window({address, raw->opener_origin, raw->user});
                  post([weak] {
                    if (auto gone = weak.lock()) gone->close();
                  });
                  return S_OK;
                })
                .get(),
            &f->starting);
        // The opener closed it before sending it anywhere.
        f->view->add_WindowCloseRequested(make_handler<ICoreWebView2WindowCloseRequestedEventHandler>(
                                              [weak, post](ICoreWebView2*, IUnknown*) -> HRESULT {
                                                post([weak] {
                                                  if (auto gone = weak.lock()) gone->close();
                                                });
                                                return S_OK;
                                              })
                                              .get(),
                                          &f->close_requested);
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
