#include "platform/windows/view/user_actions_win32.hpp"

namespace platform::windows {
namespace {

DWORD last_input_tick() {
  LASTINPUTINFO info{};
  info.cbSize = sizeof info;
  return GetLastInputInfo(&info) ? info.dwTime : 0;
}

}  // namespace

shell::BackendResult<std::unique_ptr<UserActionsWin32>> UserActionsWin32::attach(ViewContextWin32& context) {
  auto part = std::make_unique<UserActionsWin32>(context.window);
  context.user_actions = part.get();
  return part;
}

// Input before the window existed bought nothing.
UserActionsWin32::UserActionsWin32(HWND window) : window_(window), last_input_(last_input_tick()) {}

shell::Millis UserActionsWin32::now() { return shell::Millis(GetTickCount64()); }

void UserActionsWin32::notice_input() {
  const DWORD tick = last_input_tick();
  if (tick == last_input_) return;
  last_input_ = tick;
  // Input into another program's window is not an action in this one. The
  // view's window is a child of ours, so ours is the foreground window
  // while the user works in the page; a window of this process (a dialog of
  // ours) or none at all (activation changing hands; Wine also reports none
  // once a hidden window of ours has gone) is no other program's.
  const HWND front = GetForegroundWindow();
  DWORD process = 0;
  if (front != nullptr) GetWindowThreadProcessId(front, &process);
  if (front == nullptr || process == GetCurrentProcessId()) budget_.on_user_action();
}

bool UserActionsWin32::spend(shell::ActionUse use) {
  notice_input();
  return budget_.spend(use);
}

}  // namespace platform::windows
