// UTF-8 validation and repair, and UTF-16 to UTF-8 conversion.
//
// Text from outside the process (window titles, process names, page
// payloads) may be malformed; everything that reaches JSON or the URL parser
// goes through these so that the output is always valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace base {

/// True when `s` is well-formed UTF-8 (no overlongs, no surrogates, <= U+10FFFF).
bool is_valid_utf8(std::string_view s);

/// `s` with every maximal ill-formed subsequence replaced by U+FFFD
/// (the WHATWG "decode" replacement behaviour). Valid input is returned as is.
std::string repair_utf8(std::string_view s);

/// UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view s);

/// UTF-8 to UTF-16 code units; ill-formed input is repaired first.
std::u16string utf8_to_utf16(std::string_view s);

/// Appends the UTF-8 encoding of `code_point` (at most U+10FFFF). A
/// surrogate gets the three-byte form, which is not valid UTF-8: pass scalar
/// values where the output must be valid.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace base
