#include "platform/windows/view/webview_win32.hpp"

#include <utility>

#include "platform/windows/engine/engine_loader_win32.hpp"
#include "platform/windows/engine/engine_start_win32.hpp"
#include "platform/windows/page/page_channel_rules.hpp"
#include "platform/windows/recovery/crash_recovery_win32.hpp"
#include "platform/windows/recovery/hang_bar_win32.hpp"
#include "platform/windows/support/text_win32.hpp"
#include "platform/windows/update/update_bar_win32.hpp"
#include "platform/windows/view/view_composer_win32.hpp"
#include "platform/windows/window/closing_win32.hpp"
#include "platform/windows/window/theme_win32.hpp"

namespace platform::windows {
namespace {

using Kind = shell::BackendError::Kind;

std::string error_of(const char* what, HRESULT hr) {
  return std::string(what) + " failed (" + describe_hresult(hr) + ")";
}

base::Unexpected<shell::BackendError> engine_failed(std::string message) {
  return shell::backend_error(Kind::kEngineFailed, std::move(message));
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
    : setup_(setup), config_(*setup.config), environment_(setup.environment) {
  setup_.config = &config_;
}

WebViewWin32::~WebViewWin32() { close(); }

shell::BackendResult<std::shared_ptr<WebViewWin32>> WebViewWin32::create(const Setup& setup) {
  std::shared_ptr<WebViewWin32> view(new WebViewWin32(setup));

  auto wait = std::make_shared<Completion<ICoreWebView2Controller>>();
  auto handler = completion_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(wait);

  if (setup.config->incognito && !view->environment_.query<ICoreWebView2Environment10>()) {
    return engine_failed("this WebView2 runtime has no private profiles");
  }
  const HRESULT hr = create_controller(view->environment_.get(), setup.window, setup.config->incognito, handler.get());
  if (FAILED(hr)) return engine_failed(error_of("creating the WebView2 controller", hr));
  const auto bound = engine_start_bound();
  if (const Waited waited = wait_in_message_loop(wait->done, bound); waited != Waited::done) {
    return engine_failed(unfinished_step(waited, "creating the WebView2 controller", bound));
  }
  if (FAILED(wait->result) || !wait->value) {
    return engine_failed(error_of("creating the WebView2 controller", FAILED(wait->result) ? wait->result : E_POINTER));
  }
  auto scripts = std::make_shared<ScriptsPending>();
  auto attached = view->attach(std::move(wait->value));
  if (attached) attached = view->add_scripts(scripts);
  if (attached) {
    // The first navigation comes after every script is in place.
    if (const Waited waited = wait_in_message_loop(scripts->done, bound); waited != Waited::done) {
      attached = engine_failed(unfinished_step(waited, "adding the page scripts", bound));
    } else if (FAILED(scripts->failure)) {
      attached = engine_failed(error_of("adding a page script", scripts->failure));
    }
  }
  if (!attached) {
    view->close();
    return base::Unexpected(attached.error());
  }
  return view;
}

shell::BackendResult<> WebViewWin32::add_scripts(const std::shared_ptr<ScriptsPending>& pending) {
  pending->left = setup_.scripts.size();
  pending->done = setup_.scripts.empty();
  for (const std::string& script : setup_.scripts) {
    const HRESULT hr = view_->AddScriptToExecuteOnDocumentCreated(
        widen(script).c_str(),
        make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            [pending](HRESULT result, LPCWSTR) -> HRESULT {
              if (FAILED(result) && SUCCEEDED(pending->failure)) pending->failure = result;
              if (pending->left > 0 && --pending->left == 0) pending->done = true;
              return S_OK;
            })
            .get());
    if (FAILED(hr)) return engine_failed(error_of("adding a page script", hr));
  }
  return {};
}

shell::BackendResult<> WebViewWin32::attach(ComPtr<ICoreWebView2Controller> controller) {
  controller_ = std::move(controller);
  HRESULT hr = controller_->get_CoreWebView2(view_.put());
  if (FAILED(hr) || !view_) return engine_failed(error_of("getting the web view of the controller", hr));

  // Every switch from the window settings; the channel needs web messages.
  ComPtr<ICoreWebView2Settings> settings;
  hr = view_->get_Settings(settings.put());
  if (FAILED(hr) || !settings) return engine_failed(error_of("getting the web view settings", hr));
  const std::pair<const char*, HRESULT> applied[] = {
      {"IsScriptEnabled", settings->put_IsScriptEnabled(config_.javascript_enabled)},
      {"IsWebMessageEnabled", settings->put_IsWebMessageEnabled(TRUE)},
      {"AreDevToolsEnabled", settings->put_AreDevToolsEnabled(config_.devtools)},
      {"IsZoomControlEnabled", settings->put_IsZoomControlEnabled(config_.zoom_hotkeys_enabled)},
  };
  for (const auto& [name, result] : applied) {
    if (FAILED(result)) return engine_failed(error_of((std::string("setting ") + name).c_str(), result));
  }
  // The engine's own keys (find, reload, history, print) stay on, as the
  // hosted app expects of a browser; the zoom keys follow the setting above.
  if (auto settings3 = settings.query<ICoreWebView2Settings3>()) {
    if (const HRESULT keys = settings3->put_AreBrowserAcceleratorKeysEnabled(TRUE); FAILED(keys)) {
      return engine_failed(error_of("setting AreBrowserAcceleratorKeysEnabled", keys));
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

  ViewContextWin32 context;
  context.window = setup_.window;
  context.settings = config_;
  context.label = std::string(config_.label);
  context.local_origin = setup_.local_origin;
  context.environment = environment_;
  context.controller = controller_;
  context.view = view_;
  context.host = setup_.host;
  context.backend = setup_.backend;
  context.permissions = setup_.permissions;
  context.crashes = setup_.crashes;
  context.restart_engine = setup_.restart_engine;
  context.relayout = [this] { resize(IsIconic(setup_.window) != FALSE); };
  parts_ = std::make_unique<ViewComposerWin32>(std::move(context));
  if (auto composed = parts_->compose(); !composed) return composed;

  // Below the update bar while it shows.
  const RECT bounds = content_area(setup_.window);
  controller_->put_Bounds(bounds);
  return {};
}

shell::BackendResult<> WebViewWin32::navigate(const std::string& url) {
  if (!view_) return shell::backend_error(Kind::kNotReady, "the window has no web view");
  const std::string target = absolute_window_url(url, setup_.local_origin);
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
  RECT bounds = content_area(setup_.window);
  if (HangBarWin32* bar = parts_ ? parts_->context().hang_bar : nullptr) bounds.top += bar->height();
  controller_->put_Bounds(bounds);
  controller_->put_IsVisible(TRUE);
}

bool WebViewWin32::on_command(WPARAM wparam) {
  HangBarWin32* bar = parts_ ? parts_->context().hang_bar : nullptr;
  return bar != nullptr && bar->on_command(wparam);
}

bool WebViewWin32::on_timer(WPARAM id) {
  if (id != HangClockWin32::kTimerId) return false;
  if (CrashRecoveryWin32* recovery = parts_ ? parts_->context().crash_recovery : nullptr) recovery->tick();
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

bool WebViewWin32::may_close() {
  ClosingWin32* closing = parts_ ? parts_->context().closing : nullptr;
  return closing == nullptr || closing->may_close();
}

std::string WebViewWin32::address() const {
  CrashRecoveryWin32* recovery = parts_ ? parts_->context().crash_recovery : nullptr;
  return recovery != nullptr ? recovery->address() : std::string();
}

void WebViewWin32::carry_out(const shell::CrashRecovery::Decision& decision) {
  if (CrashRecoveryWin32* recovery = parts_ ? parts_->context().crash_recovery : nullptr) recovery->carry_out(decision);
}

void WebViewWin32::close() {
  // The parts end last-first, each with its subscriptions, before the
  // controller closes.
  parts_.reset();
  view_.reset();
  if (controller_) controller_->Close();
  controller_.reset();
  environment_.reset();
}

}  // namespace platform::windows
