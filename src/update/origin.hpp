// Which origins the updater fetches from.
#pragma once

#include <optional>
#include <string_view>

#include "url/url.hpp"

namespace update {

/// `text` as an origin the updater may fetch from: an https origin written
/// exactly as origins serialise, or an http origin on a loopback address
/// (127.0.0.1, [::1], localhost), which never leaves the machine and is what
/// a test server can offer without a certificate. Anything else: nullopt.
std::optional<url::Origin> trustworthy_origin(std::string_view text);

}  // namespace update
