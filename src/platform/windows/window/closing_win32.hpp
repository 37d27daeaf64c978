// Closing the window asks the page first. The engine runs a page's
// beforeunload handler (and its own "leave this page?" dialog when the
// handler asks) before it starts a navigation away from the page, and a
// navigation that the user refuses never starts. So a close request sends
// the view to a blank address; when that navigation starts, the page has
// agreed, the navigation is cancelled and the window closes. A page without
// such a handler agrees at once.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/windows/engine/webview2_sdk_win32.hpp"
#include "platform/windows/view/view_context_win32.hpp"
#include "shell/view_parts.hpp"

namespace platform::windows {

class ClosingWin32 : public shell::ViewPart {
 public:
  /// Watches the view's navigations.
  static shell::BackendResult<std::unique_ptr<ClosingWin32>> attach(ViewContextWin32& context);
  ~ClosingWin32() override;
  ClosingWin32(const ClosingWin32&) = delete;
  ClosingWin32& operator=(const ClosingWin32&) = delete;

  /// For WM_CLOSE: true when the window may close now; false when the page
  /// is being asked (the window closes itself once it agrees).
  bool may_close();

 private:
  ClosingWin32(HWND window, ComPtr<ICoreWebView2> view) : window_(window), view_(std::move(view)) {}

  HWND window_;
  ComPtr<ICoreWebView2> view_;
  bool asking_ = false;
  bool agreed_ = false;
  EventSubscription starting_;
};

/// The address a close request sends the view to (never loaded: the
/// navigation is cancelled when it starts).
inline constexpr const wchar_t* kCloseAddress = L"about:blank#closing";

}  // namespace platform::windows
