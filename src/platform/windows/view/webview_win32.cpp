#include "platform/windows/view/webview_win32.hpp"

#include <utility>

#include "platform/windows/window/closing_win32.hpp"
#include "platform/windows/downloads/downloads_win32.hpp"
#include "platform/windows/window/fullscreen_win32.hpp"
#include "platform/windows/engine/engine_start_win32.hpp"
#include "platform/windows/recovery/load_failure_win32.hpp"
#include "platform/windows/view/new_window_win32.hpp"
#include "platform/windows/permissions/notification_flood_win32.hpp"
#include "platform/windows/page/page_channel_win32.hpp"
#include "platform/windows/window/theme_win32.hpp"
#include "platform/windows/engine/engine_loader_win32.hpp"
#include "platform/windows/page/page_channel_rules.hpp"
#include "platform/windows/support/text_win32.hpp"
#include "platform/windows/update/update_bar_win32.hpp"

namespace platform::windows {
namespace {

std::string error_of(const char* what, HRESULT hr) {
  return std::string(what) + " failed (" + describe_hresult(hr) + ")";
}


}  // namespace

HRESULT create_controller(ICoreWebView2Environment* environment, HWND parent, bool in_private,
                          ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  if (!in_private) return environment->CreateCoreWebView2Controller(parent, handler);
  // A private profile is a controller option (Environment10 and later).
  auto environment10 = ComPtr<ICoreWebView2Environment>(environment).query<ICoreWebView2Environment10>();
  if (!environment10) return E_NOINTERFACE;
  ComPtr<ICoreWebView2ControllerOptions> options;
  HRESULT hr = environment10->CreateCoreWebView2ControllerOptions(options.put());
  if (SUCCEEDED(hr) && !options) hr = E_POINTER;
  if (SUCCEEDED(hr)) hr = options->put_IsInPrivateModeEnabled(TRUE);
  if (SUCCEEDED(hr)) hr = environment10->CreateCoreWebView2ControllerWithOptions(parent, options.get(), handler);
  return hr;
}

WebViewWin32::WebViewWin32(const Setup& setup)
    : window_(setup.window),
      config_(*setup.config),
      environment_(setup.environment),
      host_(setup.host),
      backend_(setup.backend),
      permissions_(setup.permissions),
      label_(setup.config->label),
      local_origin_(setup.local_origin),
      scripts_(setup.scripts),
      crashes_(setup.crashes),
      restart_engine_(setup.restart_engine),
      actions_(setup.window) {}

WebViewWin32::~WebViewWin32() { close(); }

base::Expected<std::shared_ptr<WebViewWin32>, std::string> WebViewWin32::create(const Setup& setup) {
  std::shared_ptr<WebViewWin32> view(new WebViewWin32(setup));

  auto wait = std::make_shared<Completion<ICoreWebView2Controller>>();
  auto handler = completion_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(wait);

  if (setup.config->incognito && !view->environment_.query<ICoreWebView2Environment10>()) {
    return base::Unexpected(std::string("this WebView2 runtime has no private profiles"));
  }
  const HRESULT hr = create_controller(view->environment_.get(), setup.window, setup.config->incognito, handler.get());
  if (FAILED(hr)) return base::Unexpected(error_of("creating the WebView2 controller", hr));
  const auto bound = engine_start_bound();
  if (const Waited waited = wait_in_message_loop(wait->done, bound); waited != Waited::done) {
    return base::Unexpected(unfinished_step(waited, "creating the WebView2 controller", bound));
  }
  if (FAILED(wait->result) || !wait->value) {
    return base::Unexpected(error_of("creating the WebView2 controller", FAILED(wait->result) ? wait->result : E_POINTER));
  }
  auto scripts = std::make_shared<ScriptsPending>();
  auto attached = view->attach(std::move(wait->value));
  if (attached) attached = view->add_scripts(scripts);
  if (attached) {
    // The first navigation comes after every script is in place.
    if (const Waited waited = wait_in_message_loop(scripts->done, bound); waited != Waited::done) {
      attached = base::Unexpected(unfinished_step(waited, "adding the page scripts", bound));
    } else if (FAILED(scripts->failure)) {
      attached = base::Unexpected(error_of("adding a page script", scripts->failure));
    }
  }
  if (!attached) {
    view->close();
    return base::Unexpected(attached.error());
  }
  return view;
}

base::Expected<void, std::string> WebViewWin32::add_scripts(const std::shared_ptr<ScriptsPending>& pending) {
  pending->left = scripts_.size();
  pending->done = scripts_.empty();
  for (const std::string& script : scripts_) {
    const HRESULT hr = view_->AddScriptToExecuteOnDocumentCreated(
        widen(script).c_str(),
        make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            [pending](HRESULT result, LPCWSTR) -> HRESULT {
              if (FAILED(result) && SUCCEEDED(pending->failure)) pending->failure = result;
              if (pending->left > 0 && --pending->left == 0) pending->done = true;
              return S_OK;
            })
            .get());
    if (FAILED(hr)) return base::Unexpected(error_of("adding a page script", hr));
  }
  return {};
}

base::Expected<void, std::string> WebViewWin32::attach(ComPtr<ICoreWebView2Controller> controller) {
  controller_ = std::move(controller);
  HRESULT hr = controller_->get_CoreWebView2(view_.put());
  if (FAILED(hr) || !view_) return base::Unexpected(error_of("getting the web view of the controller", hr));

  // Every switch from the window settings; the channel needs web messages.
  ComPtr<ICoreWebView2Settings> settings;
  hr = view_->get_Settings(settings.put());
  if (FAILED(hr) || !settings) return base::Unexpected(error_of("getting the web view settings", hr));
  const std::pair<const char*, HRESULT> applied[] = {
      {"IsScriptEnabled", settings->put_IsScriptEnabled(config_.javascript_enabled)},
      {"IsWebMessageEnabled", settings->put_IsWebMessageEnabled(TRUE)},
      {"AreDevToolsEnabled", settings->put_AreDevToolsEnabled(config_.devtools)},
      {"IsZoomControlEnabled", settings->put_IsZoomControlEnabled(config_.zoom_hotkeys_enabled)},
  };
  for (const auto& [name, result] : applied) {
    if (FAILED(result)) return base::Unexpected(error_of((std::string("setting ") + name).c_str(), result));
  }
  // The engine's own keys (find, reload, history, print) stay on, as the
  // hosted app expects of a browser; the zoom keys follow the setting above.
  if (auto settings3 = settings.query<ICoreWebView2Settings3>()) {
    if (const HRESULT keys = settings3->put_AreBrowserAcceleratorKeysEnabled(TRUE); FAILED(keys)) {
      return base::Unexpected(error_of("setting AreBrowserAcceleratorKeysEnabled", keys));
    }
  }
  // Files dropped from other programs reach the page (its attach and upload
  // areas), as on Linux. Nothing of the program listens to the shell's drop
  // events, so turning the engine's drops off would only make drops vanish;
  // a drop outside any drop zone navigates to file:, which the navigation
  // rules cancel.
  if (auto controller4 = controller_.query<ICoreWebView2Controller4>()) {
    controller4->put_AllowExternalDrop(TRUE);
  }
  // Before the first document: the engine paints this until a page does.
  follow_theme(apps_use_dark_theme());

  auto channel = PageChannelWin32::attach(view_, label_, host_, backend_);
  if (!channel) return base::Unexpected(channel.error());
  channel_ = std::move(*channel);

  auto refuse_files = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        LPWSTR uri = nullptr;
        if (SUCCEEDED(args->get_Uri(&uri)) && is_blocked_navigation(narrow(take_co_string(uri)))) {
          args->put_Cancel(TRUE);
        }
        return S_OK;
      });
  // Frames: also no local origin inside another origin's page.
  auto refuse_in_frames = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      [local = local_origin_](ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        LPWSTR uri = nullptr;
        LPWSTR top = nullptr;
        if (FAILED(args->get_Uri(&uri))) return S_OK;
        const std::string target = narrow(take_co_string(uri));
        const std::string top_source = SUCCEEDED(sender->get_Source(&top)) ? narrow(take_co_string(top)) : "";
        if (is_refused_frame_navigation(target, top_source, local)) args->put_Cancel(TRUE);
        return S_OK;
      });
  hr = subscribe(navigation_, view_, &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
                 refuse_files);
  if (SUCCEEDED(hr)) {
    hr = subscribe(frame_navigation_, view_, &ICoreWebView2::add_FrameNavigationStarting,
                   &ICoreWebView2::remove_FrameNavigationStarting, refuse_in_frames);
  }
  if (FAILED(hr)) return base::Unexpected(error_of("subscribing to NavigationStarting", hr));

  // One window only: a new-window request loads in it, goes to the default
  // handler or opens nothing, as the host routes it.
  shell::Backend* backend = backend_;
  auto post = [backend](std::function<void()> task) { backend->post_to_main(std::move(task)); };
  new_windows_ = NewWindowWin32::attach(view_, environment_, config_.incognito, host_, &actions_, post);
  if (!new_windows_) return base::Unexpected(std::string("subscribing to NewWindowRequested failed"));
  if (permissions_) permission_watch_ = permissions_->watch(window_, view_);
  downloads_ = DownloadsWin32::attach(view_, host_, &actions_);
  notifications_ = NotificationFloodWin32::attach(window_, view_);

  // The embedded files, from memory, for every kind of request.
  if (auto served = local_files_.attach(view_, environment_, local_origin_, host_); !served) {
    return base::Unexpected(served.error());
  }

  if (crashes_ != nullptr) {
    shell::Backend* backend = backend_;
    std::weak_ptr<PageChannelWin32> channel = channel_;
    hang_bar_ = std::make_unique<HangBarWin32>(window_, [this](shell::HangWatch::Choice choice) {
      if (process_failure_) process_failure_->choose(choice);
    });
    process_failure_ = CrashRecoveryWin32::attach(
        view_, crashes_, [backend](std::function<void()> task) { backend->post_to_main(std::move(task)); },
        restart_engine_,
        [channel] {
          if (auto c = channel.lock()) c->document_ended();
        },
        [this](bool show) {
          if (show) {
            hang_bar_->show();
          } else {
            hang_bar_->hide();
          }
          resize(IsIconic(window_) != FALSE);
        });
    hang_clock_ = std::make_unique<WindowTimer>(window_, kHangTimerId, 1000);
    if (!process_failure_) return base::Unexpected(std::string("subscribing to ProcessFailed failed"));
  }

  if (label_ == config::kMainWindow.label) {
    shell::BackendHost* host = host_;
    load_failure_ = LoadFailureWin32::attach(window_, view_, post, [host](std::string_view url) {
      return host != nullptr && host->is_service_address(url);
    });
  }

  full_screen_ = FullScreenWin32::attach(window_, view_);
  closing_ = ClosingWin32::attach(window_, view_);

  // Below the update bar while it shows.
  const RECT bounds = content_area(window_);
  controller_->put_Bounds(bounds);
  return {};
}

shell::BackendResult<> WebViewWin32::navigate(const std::string& url) {
  using Kind = shell::BackendError::Kind;
  if (!view_) return shell::backend_error(Kind::kNotReady, "the window has no web view");
  const std::string target = absolute_window_url(url, local_origin_);
  if (is_blocked_navigation(target)) return shell::backend_error(Kind::kNotAllowed, "navigation to " + target + " is not allowed");
  const HRESULT hr = view_->Navigate(widen(target).c_str());
  if (FAILED(hr)) return shell::backend_error(Kind::kEngineFailed, error_of(("navigating to " + target).c_str(), hr));
  return {};
}

void WebViewWin32::add_script(const std::string& js) {
  if (!view_) return;
  view_->AddScriptToExecuteOnDocumentCreated(
      widen(js).c_str(),
      make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([](HRESULT, LPCWSTR) { return S_OK; })
          .get());
}

void WebViewWin32::post_event(const std::string& message) {
  // A web message to the top document, never ExecuteScript: the engine runs
  // a host's script as the user's act (window.open in it counts as
  // IsUserInitiated, WebView2Feedback #3255), and the page's listener runs
  // inside the delivery.
  if (view_) view_->PostWebMessageAsString(widen(message).c_str());
}

void WebViewWin32::focus() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebViewWin32::resize(bool minimised) {
  if (!controller_) return;
  if (minimised) {
    controller_->put_IsVisible(FALSE);
    return;
  }
  // Below the update bar while it shows; the hang bar, while it shows, sits
  // above the page rather than over it.
  RECT bounds = content_area(window_);
  if (hang_bar_) bounds.top += hang_bar_->height();
  controller_->put_Bounds(bounds);
  controller_->put_IsVisible(TRUE);
}

bool WebViewWin32::on_command(WPARAM wparam) { return hang_bar_ && hang_bar_->on_command(wparam); }

bool WebViewWin32::on_timer(WPARAM id) {
  if (id != kHangTimerId) return false;
  if (process_failure_) process_failure_->tick();
  return true;
}

void WebViewWin32::parent_moved() {
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WebViewWin32::follow_theme(bool dark) {
  auto controller2 = controller_ ? controller_.query<ICoreWebView2Controller2>() : ComPtr<ICoreWebView2Controller2>();
  if (!controller2) return;
  // A transparent window shows what is behind it wherever the page paints
  // nothing: the view's own background goes fully transparent.
  const ThemeColour c = theme_background(dark);
  controller2->put_DefaultBackgroundColor(config_.transparent ? COREWEBVIEW2_COLOR{0, 0, 0, 0}
                                                              : COREWEBVIEW2_COLOR{255, c.r, c.g, c.b});
}

bool WebViewWin32::may_close() { return closing_ == nullptr || closing_->may_close(); }
std::string WebViewWin32::address() const { return process_failure_ ? process_failure_->address() : std::string(); }

void WebViewWin32::carry_out(const shell::CrashRecovery::Decision& decision) {
  if (process_failure_) process_failure_->carry_out(decision);
}

void WebViewWin32::close() {
  hang_clock_.reset();
  process_failure_.reset();
  hang_bar_.reset();
  load_failure_.reset();
  full_screen_.reset();
  closing_.reset();
  new_windows_.reset();
  downloads_.reset();
  notifications_.reset();
  permission_watch_.reset();
  if (channel_) channel_->detach();
  channel_.reset();
  local_files_.detach();
  navigation_.end();
  frame_navigation_.end();
  view_.reset();
  if (controller_) controller_->Close();
  controller_.reset();
  environment_.reset();
}

}  // namespace platform::windows
