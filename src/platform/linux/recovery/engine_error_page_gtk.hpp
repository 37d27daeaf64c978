// The page a window shows for a failed top-level load that nothing else
// took (the message page of load_failure_gtk.hpp takes the network
// failures of the main window): fixed text of the program's own. The
// engine's own error page puts the failed address and its error text into
// markup unescaped, and both can be the page's.
#pragma once

#include <webkit2/webkit2.h>

namespace platform::linux_ {

/// Connects to `view`'s load failures; call after every other handler of
/// them is connected, so that this one sees only what they left.
void use_own_error_pages(WebKitWebView* view);

/// The fixed page: no script, no subresource, no text from outside.
extern const char* const kOwnErrorPageHtml;

}  // namespace platform::linux_
