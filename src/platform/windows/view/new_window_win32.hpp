// New-window requests of a view (target=_blank, window.open, the context
// menu's "open in new window"), routed by the core's rule
// (shell/policy/new_window_routing.hpp): the host loads the address in the window
// `main` or opens it with the default handler, and no window is opened.
// A window opened empty for its opener's script to send somewhere is given
// to the engine as a view of a hidden window that is never shown; its first
// real address is routed like the request itself, and the hidden window
// goes. A mailto: or tel: link the page follows in place goes where a new
// window to it would (the default handler, its mail fields only), and the
// page stays.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/windows/engine/webview2_sdk_win32.hpp"
#include "shell/backend.hpp"
#include "shell/policy/new_window_routing.hpp"

namespace platform::windows {

class UserActionsWin32;

class NewWindowWin32 {
 public:
  using PostToMain = std::function<void(std::function<void()>)>;

  /// Handles `view`'s requests; nullptr when the engine refuses the
  /// subscription.
  /// `in_private`: the view is in a private profile, so the hidden window's
  /// view must be too (the engine takes a new window only in its opener's
  /// profile). `actions` (the view's, outliving this) pays for each
  /// window: one per action of the user's.
  static std::unique_ptr<NewWindowWin32> attach(ComPtr<ICoreWebView2> view, ComPtr<ICoreWebView2Environment> environment,
                                                 bool in_private, shell::BackendHost* host, UserActionsWin32* actions,
                                                 PostToMain post);
  ~NewWindowWin32();
  NewWindowWin32(const NewWindowWin32&) = delete;
  NewWindowWin32& operator=(const NewWindowWin32&) = delete;

 private:
  struct Follower;
  NewWindowWin32(ComPtr<ICoreWebView2> view, ComPtr<ICoreWebView2Environment> environment, bool in_private,
                  shell::BackendHost* host, UserActionsWin32* actions, PostToMain post);
  /// Routes `request` if the user's action still pays for a window (a
  /// window opened empty has paid when it was asked for).
  shell::NewWindowDecision route(const shell::NewWindowRequest& request);
  /// The origin of the document that asked: the frame the engine names
  /// (OriginalSourceFrameInfo), else the top document.
  std::string opener_origin(ICoreWebView2NewWindowRequestedEventArgs* args) const;
  void on_request(ICoreWebView2NewWindowRequestedEventArgs* args);
  /// A mail or phone link followed in place (LaunchingExternalUriScheme).
  void on_external(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args);
  void follow(ICoreWebView2NewWindowRequestedEventArgs* args, std::string opener_origin, bool user);
  void drop_follower();

  ComPtr<ICoreWebView2> view_;
  ComPtr<ICoreWebView2Environment> environment_;
  bool in_private_;
  shell::BackendHost* host_;
  UserActionsWin32* actions_;
  PostToMain post_;
  EventSubscription requested_, external_;
  // At most one empty window waits for its address: a newer one replaces it.
  std::shared_ptr<Follower> follower_;
};

}  // namespace platform::windows
