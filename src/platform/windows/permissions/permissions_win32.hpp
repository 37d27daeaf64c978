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
#include "platform/windows/view/view_context_win32.hpp"
#include "shell/view_parts.hpp"

namespace platform::windows {

/// The answers of one profile, shared by its views.
class PermissionsWin32 : public std::enable_shared_from_this<PermissionsWin32> {
 public:
  using PostToMain = std::function<void(std::function<void()>)>;

  /// `data_folder`: the engine's user data folder, where the answers file
  /// lives; empty for a private profile, whose answers last for the run.
  PermissionsWin32(shell::BackendHost* host, const std::wstring& data_folder, PostToMain post);

  class Watch;

 private:
  friend class Watch;
  void on_request(HWND window, ICoreWebView2* view, ICoreWebView2PermissionRequestedEventArgs* args);
  bool admitted(const url::Origin& origin) const;

  shell::BackendHost* host_;
  shell::Permissions permissions_;
  PostToMain post_;
};

/// One view's subscription to its requests, decided with the profile's
/// answers; removed when this goes.
class PermissionsWin32::Watch : public shell::ViewPart {
 public:
  /// Prompts are owned by the view's window. Nothing to do in a view with
  /// no answers to go by (ViewContextWin32::permissions).
  static shell::BackendResult<std::unique_ptr<Watch>> attach(ViewContextWin32& context);
  explicit Watch(EventSubscription requested) : requested_(std::move(requested)) {}

 private:
  EventSubscription requested_;
};

}  // namespace platform::windows
