// ASCII case mapping: URL schemes and hosts, desktop-entry ids. Only A-Z
// change; every other byte or code point, non-ASCII included, stays.
#pragma once

#include <string>
#include <string_view>

namespace base {

constexpr char32_t ascii_lower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + 0x20 : c; }
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

/// `text` with A-Z lowered.
inline std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace base
