// One step of the UTF-8 decoder, shared by the UTF-8 helpers and the JSON
// writer and reader so that all of them agree on what is ill-formed.
#pragma once

#include <cstddef>
#include <string_view>

namespace base {

/// U+FFFD in UTF-8.
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

/// The result of decoding at one position.
struct Utf8Step {
  char32_t code_point = 0;  ///< meaningful only when valid
  std::size_t length = 1;   ///< bytes consumed; at least 1
  bool valid = false;
};

/// Decodes the sequence starting at `s[i]` (i < s.size()). When it is
/// ill-formed, `length` spans the maximal ill-formed subpart (the WHATWG
/// decoder's rule: one U+FFFD per subpart), so that replacing each step with
/// U+FFFD gives the standard repair.
inline Utf8Step decode_utf8_step(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;  // overlong
    if (lead == 0xED) upper = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;  // overlong
    if (lead == 0xF4) upper = 0x8F;  // above U+10FFFF
  } else {
    return {0, 1, false};
  }

  std::size_t k = i + 1;
  for (std::size_t seen = 0; seen < needed; ++seen, ++k) {
    if (k >= s.size()) return {0, k - i, false};
    const unsigned char c = byte(k);
    if (c < lower || c > upper) return {0, k - i, false};
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, needed + 1, true};
}

}  // namespace base
