// Telling the user that nothing opened an address they asked to open
// outside the window: a task dialog owned by the window with the address
// and a button that copies it.
#pragma once

#include <windows.h>

#include <string_view>

namespace platform::windows {

/// Shows the notice for `address` and waits for the user (a modal loop:
/// messages keep flowing). Copy puts the address on the clipboard.
void show_unopened_link(HWND owner, std::string_view address);

}  // namespace platform::windows
