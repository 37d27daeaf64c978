// UTS 46 ToASCII as the URL Standard configures it, one implementation per
// platform (chosen by the build, not by #ifdef): ICU on Linux; on Windows the
// system's ICU when present, else the system's IDN conversion.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "url/url.hpp"

namespace url::detail {

/// UTS 46 ToASCII of the UTF-8 `domain` with CheckBidi, CheckJoiners and
/// nontransitional processing; CheckHyphens, UseSTD3ASCIIRules and
/// VerifyDnsLength only when `be_strict`.
base::Expected<std::string, ParseError> uts46_to_ascii(std::string_view domain, bool be_strict);

}  // namespace url::detail
