// Permission requests of the Windows views, under the core's rule
// (shell/policy/permissions.hpp). The engine asks the user itself for the
// microphone, the camera, the location and clipboard reading, and keeps
// the answers in its profile; notifications it refuses unless the host
// answers. So: a request the rule refuses is refused here (another
// origin's frame, an origin that is not admitted); a notification request
// gets the stored answer or the program's prompt, and the answer is kept;
// the other kinds the rule lets through are left to the engine's prompt,
// and so are the kinds beyond the five, for the top document of an admitted
// origin only. A state the program sets is never saved in the engine's
// profile: the answers file is the one record.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/windows/engine/webview2_sdk_win32.hpp"
#include "shell/backend.hpp"
#include "shell/policy/permissions.hpp"

namespace platform::windows {

/// The answers of one profile, shared by its views.
class PermissionsWin32 : public std::enable_shared_from_this<PermissionsWin32> {
 public:
  using PostToMain = std::function<void(std::function<void()>)>;

  /// `data_folder`: the engine's user data folder, where the answers file
  /// lives; empty for a private profile, whose answers last for the run.
  PermissionsWin32(shell::BackendHost* host, const std::wstring& data_folder, PostToMain post);

  class Watch;
  /// Decides `view`'s requests; prompts are owned by `window`. Nothing when
  /// the engine refuses the subscription.
  std::unique_ptr<Watch> watch(HWND window, ComPtr<ICoreWebView2> view);

 private:
  void on_request(HWND window, ICoreWebView2* view, ICoreWebView2PermissionRequestedEventArgs* args);
  bool admitted(const url::Origin& origin) const;

  shell::BackendHost* host_;
  shell::Permissions permissions_;
  PostToMain post_;
};

/// One view's subscription; removed when this goes.
class PermissionsWin32::Watch {
 public:
  Watch(ComPtr<ICoreWebView2> view, EventRegistrationToken token) : view_(std::move(view)), token_(token) {}
  ~Watch() { view_->remove_PermissionRequested(token_); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

 private:
  ComPtr<ICoreWebView2> view_;
  EventRegistrationToken token_;
};

}  // namespace platform::windows
