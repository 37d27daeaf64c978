// The internal page object every frame gets before its own scripts.
#pragma once

#include <string_view>

namespace platform::linux_ {

/// Script defining `window.__HARUMONA_INTERNALS__` (see shell/backend.hpp for
/// its contract) on top of the harumona-ipc transport.
std::string_view page_object_script();

}  // namespace platform::linux_
