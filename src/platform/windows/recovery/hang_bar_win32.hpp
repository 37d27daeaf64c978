// The bar a window shows over its page while the page does not respond:
// the program's own message in Japanese and English, with Wait and Reload.
// Child windows of the program's window, above the web view, which the
// view's bounds leave room for while the bar shows.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "platform/windows/support/handles_win32.hpp"
#include "shell/policy/hang_watch.hpp"
#include "platform/windows/view/view_context_win32.hpp"
#include "shell/view_parts.hpp"

namespace platform::windows {

/// A WM_TIMER of `window` every `ms` milliseconds while this lives.
class WindowTimer {
 public:
  WindowTimer(HWND window, UINT_PTR id, UINT ms) : window_(window), id_(SetTimer(window, id, ms, nullptr)) {}
  ~WindowTimer() {
    if (id_ != 0) KillTimer(window_, id_);
  }
  WindowTimer(const WindowTimer&) = delete;
  WindowTimer& operator=(const WindowTimer&) = delete;

 private:
  HWND window_;
  UINT_PTR id_;
};

/// The clock the crash recovery's hang watch reads (CrashRecoveryWin32::tick)
/// while the view recovers: the window's WM_TIMER kTimerId once a second.
class HangClockWin32 : public shell::ViewPart {
 public:
  static constexpr UINT_PTR kTimerId = 0x4810;
  /// Nothing to do in a view that does not recover.
  static shell::BackendResult<std::unique_ptr<HangClockWin32>> attach(ViewContextWin32& context);

 private:
  explicit HangClockWin32(HWND window) : timer_(window, kTimerId, 1000) {}
  WindowTimer timer_;
};

class HangBarWin32 : public shell::ViewPart {
 public:
  using Chosen = std::function<void(shell::HangWatch::Choice)>;

  /// The bar of a view that recovers, its buttons told to the crash
  /// recovery joined before it; nothing to do in a view that does not.
  static shell::BackendResult<std::unique_ptr<HangBarWin32>> attach(ViewContextWin32& context);

  /// Hidden until show(); `chosen` runs when the user presses a button.
  HangBarWin32(HWND parent, Chosen chosen);
  HangBarWin32(const HangBarWin32&) = delete;
  HangBarWin32& operator=(const HangBarWin32&) = delete;

  void show();
  void hide();
  bool shown() const { return shown_; }
  /// The height the bar takes from the top of the client area (0 hidden).
  int height() const;
  /// A WM_COMMAND of the parent; true when it was one of the bar's buttons.
  bool on_command(WPARAM wparam);

  static constexpr UINT_PTR kWaitId = 0x4801;
  static constexpr UINT_PTR kReloadId = 0x4802;

 private:
  void place();

  HWND parent_;
  Chosen chosen_;
  WindowHandle text_, wait_, reload_;
  bool shown_ = false;
};

}  // namespace platform::windows
