// The engine's context menu, trimmed to what works in a window that is the
// only one: a link opens where a new window of the page would go (the
// service's own addresses in this window, other addresses with the default
// handler), so no item takes the window away to another site; items that
// would open a new window, and the developer tools, are gone.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/backend.hpp"

namespace platform::linux_ {
class NewWindowGtk;
}

namespace platform::linux_ {

/// Trims every context menu of `view`; a chosen link is opened through
/// `new_windows`, as the user's own new window (a download it becomes is
/// the user's), and `host` labels it.
void trim_context_menus(WebKitWebView* view, shell::BackendHost* host, NewWindowGtk* new_windows);

}  // namespace platform::linux_
