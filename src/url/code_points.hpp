// Code-point helpers private to the URL library: UTF-8 decoding with the
// WHATWG replacement behaviour and the character classes the parser uses.
//
// The parser's loop works on a ready u32string; the decoding step itself is
// the one base/utf8 uses, so both agree on what is ill-formed.
#pragma once

#include <string>
#include <string_view>

namespace url::detail {

/// `bytes` as code points; every maximal ill-formed subsequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view bytes);

/// Appends the UTF-8 encoding of `c` (a scalar value).
void append_utf8(std::string& out, char32_t c);

/// `cps` as UTF-8.
std::string encode_utf8(std::u32string_view cps);

inline bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
inline bool is_ascii_alpha(char32_t c) { return (c | 0x20) >= U'a' && (c | 0x20) <= U'z'; }
inline bool is_ascii_alphanumeric(char32_t c) { return is_ascii_digit(c) || is_ascii_alpha(c); }
inline bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || ((c | 0x20) >= U'a' && (c | 0x20) <= U'f');
}
inline int hex_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - U'0');
  return static_cast<int>((c | 0x20) - U'a') + 10;
}

}  // namespace url::detail
