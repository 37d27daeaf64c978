// The user's actions in a Windows view, for the core's ActionBudget
// (shell/policy/action_budget.hpp): what one click or key press buys the
// page. The view's input goes to the engine's own window in its browser
// process, and WebView2 tells the host of none of it (only of accelerator
// keys); the engine's IsUserInitiated is its gesture, which outlives the
// click. So an action here is new input of the session's
// (GetLastInputInfo) while the window is in front, read when the page
// wants to spend one.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/windows/view/view_context_win32.hpp"
#include "shell/backend.hpp"
#include "shell/policy/action_budget.hpp"
#include "shell/view_parts.hpp"

namespace platform::windows {

class UserActionsWin32 : public shell::ViewPart {
 public:
  /// The view's budget; the context names it for the parts that spend it,
  /// which join after it.
  static shell::BackendResult<std::unique_ptr<UserActionsWin32>> attach(ViewContextWin32& context);
  explicit UserActionsWin32(HWND window);

  /// Takes one `use` from the user's last action (ActionBudget::spend),
  /// after counting any input since the last call as a new action.
  bool spend(shell::ActionUse use);
  /// ActionBudget::refuse.
  bool refuse(shell::ActionUse use) { return budget_.refuse(use); }
  /// Milliseconds on the system's tick clock (for empty_window_inherits).
  static shell::Millis now();

 private:
  void notice_input();

  HWND window_;
  DWORD last_input_ = 0;
  shell::ActionBudget budget_;
};

}  // namespace platform::windows
