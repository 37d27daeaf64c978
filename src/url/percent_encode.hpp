// The URL Standard's percent-encode sets, UTF-8 percent-encoding and
// percent-decoding (private to the URL library).
#pragma once

#include <string>
#include <string_view>

namespace url::detail {

/// The percent-encode sets, each a superset of the one before it
/// (except SpecialQuery, which is Query plus the apostrophe).
enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo, kComponent };

/// True when the code point `c` is in `set` (non-ASCII is in every set).
bool in_encode_set(char32_t c, EncodeSet set);

/// Appends `c`, UTF-8 percent-encoded with `set`.
void percent_encode(std::string& out, char32_t c, EncodeSet set);

/// Bytes of `input` with every "%XX" (two hex digits) replaced by its byte.
std::string percent_decode(std::string_view input);

}  // namespace url::detail
