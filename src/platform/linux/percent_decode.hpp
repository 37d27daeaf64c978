// Decoding of %XX escapes in the paths the engine hands to scheme handlers.
#pragma once

#include <string>
#include <string_view>

namespace platform::linux_ {

/// `%XX` escapes decoded; a malformed escape stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace platform::linux_
