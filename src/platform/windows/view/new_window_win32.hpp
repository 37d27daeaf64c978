// New-window requests of a view (target=_blank, window.open, the context
// menu's "open in new window"), routed by the core's rule
// (shell/policy/new_window_routing.hpp): the host loads the address in the window
// `main` or opens it with the default handler, and no window is opened.
// A window opened empty for its opener's script to send somewhere is given
// to the engine as a view of a hidden window that is never shown; its first
// real address is routed like the request itself, and the hidden window
// goes.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/windows/engine/webview2_sdk_win32.hpp"
#include "shell/backend.hpp"

namespace platform::windows {

class NewWindowWin32 {
 public:
  using PostToMain = std::function<void(std::function<void()>)>;

  /// Handles `view`'s requests; nullptr when the engine refuses the
  /// subscription.
  /// `in_private`: the view is in a private profile, so the hidden window's
  /// view must be too (the engine takes a new window only in its opener's
  /// profile).
  static std::unique_ptr<NewWindowWin32> attach(ComPtr<ICoreWebView2> view, ComPtr<ICoreWebView2Environment> environment,
                                                 bool in_private, shell::BackendHost* host, PostToMain post);
  ~NewWindowWin32();
  NewWindowWin32(const NewWindowWin32&) = delete;
  NewWindowWin32& operator=(const NewWindowWin32&) = delete;

 private:
  struct Follower;
  NewWindowWin32(ComPtr<ICoreWebView2> view, ComPtr<ICoreWebView2Environment> environment, bool in_private,
                  shell::BackendHost* host, PostToMain post);
  /// The origin of the document that asked: the frame the engine names
  /// (OriginalSourceFrameInfo), else the top document.
  std::string opener_origin(ICoreWebView2NewWindowRequestedEventArgs* args) const;
  void on_request(ICoreWebView2NewWindowRequestedEventArgs* args);
  void follow(ICoreWebView2NewWindowRequestedEventArgs* args, std::string opener_origin, bool user);
  void drop_follower();

  ComPtr<ICoreWebView2> view_;
  ComPtr<ICoreWebView2Environment> environment_;
  bool in_private_;
  shell::BackendHost* host_;
  PostToMain post_;
  EventRegistrationToken requested_{};
  // At most one empty window waits for its address: a newer one replaces it.
  std::shared_ptr<Follower> follower_;
};

}  // namespace platform::windows
