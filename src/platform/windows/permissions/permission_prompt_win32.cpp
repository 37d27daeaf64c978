#include "platform/windows/permissions/permission_prompt_win32.hpp"

#include <commctrl.h>

#include <string>

#include "config/app_config.hpp"
#include "platform/windows/support/text_win32.hpp"

namespace platform::windows {
namespace {

constexpr int kAllowButton = 100;
constexpr int kBlockButton = 101;

}  // namespace

std::optional<shell::PermissionAnswer> ask_permission(HWND owner, const shell::PromptText& text) {
  const std::wstring title = widen(config::kProductName);
  const std::wstring message = widen(text.message);
  const std::wstring allow = widen(text.allow);
  const std::wstring block = widen(text.block);
  const TASKDIALOG_BUTTON buttons[] = {{kAllowButton, allow.c_str()}, {kBlockButton, block.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = IsWindow(owner) ? owner : nullptr;
  // Esc and the close box leave the question unanswered.
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_INFORMATION_ICON;
  config.pszContent = message.c_str();
  config.cButtons = static_cast<UINT>(std::size(buttons));
  config.pButtons = buttons;
  // Block is the default: Enter alone grants nothing.
  config.nDefaultButton = kBlockButton;
  int pressed = 0;
  if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) return std::nullopt;
  if (pressed == kAllowButton) return shell::PermissionAnswer::kAllow;
  if (pressed == kBlockButton) return shell::PermissionAnswer::kBlock;
  return std::nullopt;
}

}  // namespace platform::windows
