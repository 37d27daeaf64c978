// The WebView2 view of one window: its controller and the settings from the
// window configuration; its parts (the page channel, the embedded files, the
// navigation rules, recovery, ...) are joined by view_composer_win32.hpp.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "config/app_config.hpp"
#include "platform/windows/engine/webview2_sdk_win32.hpp"
#include "platform/windows/view/view_context_win32.hpp"
#include "shell/backend.hpp"
#include "shell/policy/crash_recovery.hpp"

namespace platform::windows {

class ViewComposerWin32;

/// Starts creating a controller in `parent`, in a private profile when
/// `in_private` (which needs ICoreWebView2Environment10: E_NOINTERFACE
/// without it); `handler` gets the result.
HRESULT create_controller(ICoreWebView2Environment* environment, HWND parent, bool in_private,
                          ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);

class WebViewWin32 : public std::enable_shared_from_this<WebViewWin32> {
 public:
  struct Setup {
    HWND window = nullptr;
    const config::WindowConfig* config = nullptr;
    ICoreWebView2Environment* environment = nullptr;
    shell::BackendHost* host = nullptr;
    shell::Backend* backend = nullptr;  ///< for post_to_main / on_main_thread
    std::string local_origin;
    std::vector<std::string> scripts;  ///< page object first, then the init scripts
    std::shared_ptr<PermissionsWin32> permissions;  ///< the profile's answers
    /// The window's crash policy, kept by the backend across the views the
    /// window has over time.
    shell::CrashRecovery* crashes = nullptr;
    /// Called from the message loop once the browser process behind the
    /// view exited.
    ViewContextWin32::RestartEngine restart_engine;
  };

  /// Creates the controller in `setup.window` (waiting in the message loop
  /// for the engine), applies the settings, registers every handler and adds
  /// the scripts, returning once the engine has confirmed each of them (a
  /// document made earlier would run without them). Each wait is bounded by
  /// engine_start_bound().
  static shell::BackendResult<std::shared_ptr<WebViewWin32>> create(const Setup& setup);

  WebViewWin32(const WebViewWin32&) = delete;
  WebViewWin32& operator=(const WebViewWin32&) = delete;
  ~WebViewWin32();

  shell::BackendResult<> navigate(const std::string& url);
  void add_script(const std::string& js);
  /// The window's WM_COMMAND and WM_TIMER: the hang bar's buttons and its
  /// clock. True when it was the view's.
  bool on_command(WPARAM wparam);
  bool on_timer(WPARAM id);
  /// One event message (page_protocol.hpp) to the top document's page object.
  void post_event(const std::string& message);
  void focus();
  /// Follows the parent's client area (WM_SIZE); hidden while minimised.
  void resize(bool minimised);
  void parent_moved();
  /// The view's background before a page paints follows the apps' dark or
  /// light setting (a transparent window's stays transparent).
  void follow_theme(bool dark);
  /// For WM_CLOSE: false while the page is asked whether it may go (the
  /// window closes itself once it agrees).
  bool may_close();
  /// The address of the last top-level document ("" before the first).
  std::string address() const;
  /// Loads what the crash policy decided (in a view made after a restart).
  void carry_out(const shell::CrashRecovery::Decision& decision);
  /// Ends every part, closes the controller and lets go of the engine.
  void close();

 private:
  explicit WebViewWin32(const Setup& setup);
  shell::BackendResult<> attach(ComPtr<ICoreWebView2Controller> controller);
  /// Adds the scripts; `pending` counts the completions still to come and
  /// records the first failure.
  struct ScriptsPending {
    std::size_t left = 0;
    bool done = false;
    HRESULT failure = S_OK;
  };
  shell::BackendResult<> add_scripts(const std::shared_ptr<ScriptsPending>& pending);

  Setup setup_;
  config::WindowConfig config_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  std::unique_ptr<ViewComposerWin32> parts_;
};

}  // namespace platform::windows
