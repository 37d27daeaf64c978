// What the parts of one WebView2 view are built from (view_composer_win32.hpp):
// the window, the engine's objects, the host and the window's settings, and
// the parts joined so far that later parts and the view talk to.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "base/expected.hpp"
#include "config/app_config.hpp"
#include "platform/windows/engine/webview2_sdk_win32.hpp"
#include "shell/backend.hpp"
#include "shell/policy/crash_recovery.hpp"

namespace platform::windows {

class ClosingWin32;
class CrashRecoveryWin32;
class HangBarWin32;
class PageChannelWin32;
class PermissionsWin32;
class UserActionsWin32;

struct ViewContextWin32 {
  using PostToMain = std::function<void(std::function<void()>)>;
  /// Told, from the message loop, that the browser process behind the view
  /// exited, with what the crash policy decided (engine_restart_win32.hpp).
  using RestartEngine = std::function<void(shell::CrashRecovery::Decision)>;

  HWND window = nullptr;
  config::WindowConfig settings{};
  std::string label;
  std::string local_origin;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  shell::BackendHost* host = nullptr;
  shell::Backend* backend = nullptr;
  /// The profile's permission answers; none: the view asks nothing.
  std::shared_ptr<PermissionsWin32> permissions;
  /// The window's crash policy, kept across the views the window has over
  /// time; none: the view does not recover.
  shell::CrashRecovery* crashes = nullptr;
  RestartEngine restart_engine;
  /// Lays the view out again (a bar above it appeared or went).
  std::function<void()> relayout;

  // Joined so far (null: not joined, or nothing to do for this view).
  UserActionsWin32* user_actions = nullptr;
  PageChannelWin32* channel = nullptr;
  CrashRecoveryWin32* crash_recovery = nullptr;
  HangBarWin32* hang_bar = nullptr;
  ClosingWin32* closing = nullptr;

  /// Queues `task` for the message loop.
  void post(std::function<void()> task) const { backend->post_to_main(std::move(task)); }
  PostToMain poster() const {
    shell::Backend* b = backend;
    return [b](std::function<void()> task) { b->post_to_main(std::move(task)); };
  }
};

/// The error a part reports when the engine refuses one of its subscriptions.
base::Unexpected<shell::BackendError> refused(const char* what, HRESULT hr);

}  // namespace platform::windows
