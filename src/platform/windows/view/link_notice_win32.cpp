/*
 * Shows a modal task dialog saying an address was not opened. The address appears as plain
 * content, with a Close button and one custom Copy button, and Copy puts the address on the
 * clipboard as Unicode text. The dialog's owner is also the clipboard's owner.
 */
#include "platform/windows/view/link_notice_win32.hpp"

#include <commctrl.h>

#include <cstring>
#include <string>

#include "config/app_config.hpp"
#include "platform/windows/support/text_win32.hpp"
#include "shell/policy/handler_address.hpp"

namespace platform::windows {
namespace {

constexpr int kCopyButton = 100;

bool copy_to_clipboard(HWND owner, const std::wstring& text) {
  if (!OpenClipboard(owner)) return false;
  bool done = false;
  // The count includes the terminating null: a 5-character address takes 6 wide characters, 12
  // bytes, so the clipboard text ends properly.
  const SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
  if (EmptyClipboard()) {
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
      if (void* p = GlobalLock(memory)) {
        std::memcpy(p, text.c_str(), bytes);
        GlobalUnlock(memory);
        // The clipboard owns the memory once SetClipboardData succeeds.
        done = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
      }
      // Freed here only when the clipboard did not take it, whether locking or SetClipboardData
      // failed.
      if (!done) GlobalFree(memory);
    }
  }
  CloseClipboard();
  return done;
}

}  // namespace

void show_unopened_link(HWND owner, std::string_view address) {
  const std::wstring title = widen(config::kProductName);
  const std::wstring message = widen(shell::kUnopenedLinkText);
  const std::wstring link = widen(address);
  const std::wstring copy = widen(shell::kCopyAddressLabel);
  const TASKDIALOG_BUTTON buttons[] = {{kCopyButton, copy.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  // A window already destroyed leaves both the dialog and the clipboard without an owner.
  config.hwndParent = IsWindow(owner) ? owner : nullptr;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.dwCommonButtons = TDCBF_CLOSE_BUTTON;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_INFORMATION_ICON;
  config.pszMainInstruction = message.c_str();
  // The address as text, not as a link: the dialog would open links itself.
  config.pszContent = link.c_str();
  config.cButtons = static_cast<UINT>(std::size(buttons));
  config.pButtons = buttons;
  config.nDefaultButton = IDCLOSE;
  int pressed = 0;
  // When the dialog failed, the user pressed nothing, so nothing is copied.
  if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) return;
  if (pressed == kCopyButton) copy_to_clipboard(config.hwndParent, link);
}

}  // namespace platform::windows
