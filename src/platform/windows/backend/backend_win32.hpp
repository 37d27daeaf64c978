// The Windows backend: Win32 windows and event loop, each window with its
// WebView2 view, the runtime loaded by the program itself
// (engine_loader_win32.hpp).
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/backend/engine_restart.hpp"
#include "platform/windows/engine/engine_loader_win32.hpp"
#include "platform/windows/support/com_win32.hpp"
#include "platform/windows/support/handles_win32.hpp"
#include "shell/backend.hpp"

// The SDK's headers stay with the backend's own sources.
struct ICoreWebView2Environment;

namespace platform::windows {

class PermissionsWin32;
class RuntimeUpdateWatch;
class UpdatesWin32;
class WebViewWin32;

/// How the backend finds the runtime to load (tests replace it).
using RuntimeLookup = std::function<std::optional<RuntimeLocation>()>;
/// Shows the missing-runtime dialog and returns when it is closed.
using MissingRuntimeNotice = std::function<void()>;

/// The backend with the system's runtime lookup (locate_runtime over
/// system_runtime_sources) and the task dialog.
std::unique_ptr<shell::Backend> make_win32_backend();
/// The same with the two replaced.
std::unique_ptr<shell::Backend> make_win32_backend(RuntimeLookup lookup, MissingRuntimeNotice notice);

/// The error create_window reports after the missing-runtime dialog.
inline constexpr const char* kRuntimeMissingError =
    "the WebView2 runtime was not found (the user was told how to install it)";

/// The windows, the engine's environment shared by their views, and the
/// message loop with its queue of tasks from other threads.
class BackendWin32 final : public shell::Backend {
 public:
  BackendWin32(RuntimeLookup lookup, MissingRuntimeNotice notice);

  ~BackendWin32() override;

  // Closing the last window ends the event loop.
  void window_destroyed(HWND window);

  WebViewWin32* view_of(HWND window) const;

  void run_tasks();

 private:
  shell::BackendResult<> do_init(shell::BackendHost& host) override;

  std::string do_local_origin() const override;

  // Kept for views made later, and given to the views that exist.
  void do_add_init_script(std::string js) override;

  shell::BackendResult<> do_create_window(const config::WindowConfig& cfg, std::string_view url,
                                          const shell::RgbaImage& icon) override;

  // One set of answers for the profile; a private profile keeps them for
  // the run only.
  std::shared_ptr<PermissionsWin32> permissions_for(const config::WindowConfig& cfg);

  shell::BackendResult<std::shared_ptr<WebViewWin32>> make_view(const std::string& label);

  // The browser process behind the views exited, taking them with it: new
  // ones for the same windows, from a new environment on the same user data
  // folder, each loading what engine_restart.hpp's rule says. Runs from the
  // message loop.
  void restart_engine(const std::string& reporter, shell::CrashRecovery::Decision decision);

  shell::BackendResult<> make_environment(const RuntimeLocation& runtime, const config::WindowConfig& cfg);

  shell::BackendResult<> do_navigate(shell::WindowLabel label, std::string_view url) override;

  shell::BackendResult<> do_set_focus(shell::WindowLabel label) override;

  shell::BackendResult<std::string> do_window_title(shell::WindowLabel label) override;

  void do_deliver_event(std::string_view webview_label, std::string message) override;

  shell::BackendResult<> do_open_with_default_handler(std::string_view url) override;

  void do_show_unopened_link(shell::WindowLabel label, std::string_view address, std::string_view) override;

  void do_post_to_main(std::function<void()> task) override;

  bool do_on_main_thread() const override;

  int do_run_event_loop() override;

  // A WM_QUIT waits in the queue (a wait in the message loop put it back
  // for the outer loop).
  static bool quit_pending();

  void release_engine();

  void do_request_exit(int status) override;

  WebViewWin32* find_view(shell::WindowLabel label) const;

  HWND find(shell::WindowLabel label) const;

  RuntimeLookup lookup_;
  MissingRuntimeNotice notice_;
  shell::BackendHost* host_ = nullptr;
  DWORD main_thread_ = 0;
  WindowHandle task_window_;
  IconHandle icon_;
  std::map<std::string, HWND> windows_;
  std::vector<std::string> init_scripts_;
  bool com_initialised_ = false;
  ComPtr<ICoreWebView2Environment> environment_;
  std::unique_ptr<RuntimeUpdateWatch> runtime_update_;  // of environment_
  std::map<std::string, std::shared_ptr<WebViewWin32>> views_;
  std::shared_ptr<PermissionsWin32> permissions_;
  std::unique_ptr<UpdatesWin32> updates_;
  // What a restart of the engine needs again, per window label.
  std::optional<RuntimeLocation> runtime_;
  std::map<std::string, config::WindowConfig> configs_;
  std::map<std::string, std::string> start_urls_;
  EngineRestart restart_{[this](const std::string& reporter, shell::CrashRecovery::Decision decision) {
    restart_engine(reporter, std::move(decision));
  }};
  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace platform::windows
