#include "url/uts46_overlay.hpp"

#include "url/code_points.hpp"

namespace url::detail {
namespace {

constexpr char32_t kIgnored = 0;

// The replacement for `c`, kIgnored to drop it, or `c` itself.
char32_t newer_mapping(char32_t c) {
  // Georgian capital letters (Asomtavruli) now map to their small forms
  // (Nuskhuri), as the Mtavruli capitals already did.
  if (c >= 0x10A0 && c <= 0x10C5) return c - 0x10A0 + 0x2D00;
  if (c == 0x10C7 || c == 0x10CD) return c - 0x10A0 + 0x2D00;
  // Default-ignorable fillers and format characters now ignored.
  if (c == 0x180E || (c >= 0x206A && c <= 0x206F) || c == 0x115F || c == 0x1160 ||
      c == 0x17B4 || c == 0x17B5 || c == 0x3164 || c == 0xFFA0 || (c >= 0x1D173 && c <= 0x1D17A)) {
    return kIgnored;
  }
  switch (c) {
    case 0x1E9E: return 0x00DF;   // capital sharp s maps to sharp s, not "ss"
    case 0x04C0: return 0x04CF;   // Cyrillic palochka
    case 0x2132: return 0x214E;   // turned capital F
    case 0x2183: return 0x2184;   // reversed Roman numeral one hundred
    // CJK compatibility ideographs whose decompositions Corrigendum #4
    // fixed; older tables disallowed them.
    case 0x2F868: return 0x36FC;
    case 0x2F874: return 0x5F53;
    case 0x2F91F: return 0x243AB;
    case 0x2F95F: return 0x7AEE;
    case 0x2F9BF: return 0x45D7;
    default: return c;
  }
}

}  // namespace

std::string apply_newer_uts46_mappings(std::string_view domain) {
  std::string out;
  out.reserve(domain.size());
  for (char32_t c : decode_utf8(domain)) {
    const char32_t m = newer_mapping(c);
    if (m != kIgnored) append_utf8(out, m);
  }
  return out;
}

}  // namespace url::detail
