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
#include "platform/windows/support/handles_win32.hpp"
#include "platform/windows/view/view_context_win32.hpp"
#include "shell/backend.hpp"
#include "shell/policy/action_budget.hpp"
#include "shell/policy/new_window_routing.hpp"
#include "shell/view_parts.hpp"

namespace platform::windows {

class UserActionsWin32;

/// The hidden window an empty new window's opener is given, until its first
/// real address. Owned by the opener's NewWindowWin32; the engine's callbacks
/// reach it through one link its destructor cuts, so none of them runs on a
/// follower that is gone, and the hidden view goes with it.
class FollowerWin32 {
 public:
  using PostToMain = ViewContextWin32::PostToMain;

  /// Starts making the hidden view for `request`, whose deferral completes
  /// when the engine has answered, whether or not the follower still
  /// lives; nothing when the window or the deferral cannot be had.
  static std::unique_ptr<FollowerWin32> start(ICoreWebView2NewWindowRequestedEventArgs* request,
                                              ICoreWebView2Environment* environment, bool in_private,
                                              shell::BackendHost* host, PostToMain post, std::string opener_origin,
                                              bool user, shell::Millis opened);
  ~FollowerWin32();
  FollowerWin32(const FollowerWin32&) = delete;
  FollowerWin32& operator=(const FollowerWin32&) = delete;

 private:
  /// What the engine's callbacks hold: the follower while it lives.
  struct Link {
    FollowerWin32* follower;
  };

  FollowerWin32(shell::BackendHost* host, PostToMain post, std::string opener_origin, bool user, shell::Millis opened);
  void on_created(HRESULT hr, ICoreWebView2Controller* controller, ICoreWebView2NewWindowRequestedEventArgs* request);
  void on_starting(ICoreWebView2NavigationStartingEventArgs* navigation);
  /// From the message loop (never inside the hidden view's own event): the
  /// hidden view and its window go.
  void close_later();
  void close();

  shell::BackendHost* host_;
  PostToMain post_;
  std::string opener_origin_;
  bool user_;
  shell::Millis opened_;  // when the request came, on the user actions' clock
  bool done_ = false;  // the first real address was routed
  std::shared_ptr<Link> link_;
  WindowHandle window_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  // Last, so they end first.
  EventSubscription starting_, close_requested_;
};

class NewWindowWin32 : public shell::ViewPart {
 public:
  /// Handles the view's requests. In a private profile the hidden window's
  /// view is private too (the engine takes a new window only in its
  /// opener's profile). Each window is paid for by the view's user
  /// actions (joined before this): one per action of the user's.
  static shell::BackendResult<std::unique_ptr<NewWindowWin32>> attach(ViewContextWin32& context);
  ~NewWindowWin32() override;

 private:
  explicit NewWindowWin32(const ViewContextWin32& context);
  /// The origin of the document that asked: the frame the engine names
  /// (OriginalSourceFrameInfo), else the top document.
  std::string opener_origin(ICoreWebView2NewWindowRequestedEventArgs* args) const;
  void on_request(ICoreWebView2NewWindowRequestedEventArgs* args);
  /// A mail or phone link followed in place (LaunchingExternalUriScheme).
  void on_external(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args);
  /// Routes `request` if the user's action still pays for a window (a
  /// window opened empty has paid when it was asked for).
  shell::NewWindowDecision route(const shell::NewWindowRequest& request);

  ComPtr<ICoreWebView2> view_;
  ComPtr<ICoreWebView2Environment> environment_;
  bool in_private_;
  shell::BackendHost* host_;
  UserActionsWin32* actions_;
  ViewContextWin32::PostToMain post_;
  // At most one empty window waits for its address: a newer one replaces it.
  std::unique_ptr<FollowerWin32> follower_;
  // Last, so they end first.
  EventSubscription requested_, external_;
};

}  // namespace platform::windows
