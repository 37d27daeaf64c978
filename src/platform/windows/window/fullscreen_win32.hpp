// Full screen for the page's content (a video, an element asked for with
// requestFullscreen): the engine only says that its content is full screen;
// the window has to cover its monitor itself, and come back as it was.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/windows/engine/webview2_sdk_win32.hpp"
#include "platform/windows/view/view_context_win32.hpp"
#include "shell/view_parts.hpp"

namespace platform::windows {

class FullScreenWin32 : public shell::ViewPart {
 public:
  /// Follows `view`'s full-screen changes with `window` (its top-level
  /// window).
  static shell::BackendResult<std::unique_ptr<FullScreenWin32>> attach(ViewContextWin32& context);
  explicit FullScreenWin32(HWND window) : window_(window) {}
  ~FullScreenWin32() override;
  FullScreenWin32(const FullScreenWin32&) = delete;
  FullScreenWin32& operator=(const FullScreenWin32&) = delete;

  /// Follows the engine: on covers the window's monitor without its frame,
  /// off puts back the frame, the bounds and the maximised state it had.
  void set(bool on);
  bool active() const { return active_; }

 private:
  void enter();
  void leave();

  HWND window_;
  ComPtr<ICoreWebView2> view_;
  bool active_ = false;
  LONG_PTR style_ = 0;
  LONG_PTR ex_style_ = 0;
  WINDOWPLACEMENT placement_{};
  EventSubscription changed_;
};

}  // namespace platform::windows
