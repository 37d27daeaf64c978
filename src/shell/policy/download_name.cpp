#include "shell/policy/download_name.hpp"

#include <array>
#include <utility>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "base/utf8_decode.hpp"

namespace shell {
namespace {

// Unicode general category Cf (format characters), as ranges. Kept here
// rather than read from ICU so that the Windows build follows the same
// table; a test compares it with the Unicode database where ICU exists.
constexpr std::array<std::pair<char32_t, char32_t>, 21> kFormat = {{
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
}};

// Zs other than U+0020, Zl and Zp.
constexpr std::array<std::pair<char32_t, char32_t>, 7> kSpaces = {{
    {0x00A0, 0x00A0}, {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029},
    {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
}};

template <std::size_t N>
bool in(const std::array<std::pair<char32_t, char32_t>, N>& ranges, char32_t cp) {
  for (const auto& [first, last] : ranges) {
    if (cp >= first && cp <= last) return true;
  }
  return false;
}

// The direction controls can make "report\u202Efdp.exe" display as a
// harmless name: ALM, LRM, RLM, the embeddings and overrides, the isolates.
bool is_direction_control(char32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

// The engines write a download under its name plus one of these until it
// is complete; a finished file must not look like one.
constexpr std::array<std::string_view, 2> kPartialSuffixes = {".wkdownload", ".crdownload"};

bool ends_with_ignoring_case(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (base::ascii_lower(s[s.size() - suffix.size() + i]) != suffix[i]) return false;
  }
  return true;
}

// The longest prefix of valid UTF-8 `s` of at most `limit` bytes that ends
// on a character boundary.
std::string_view utf8_prefix(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

}  // namespace

NameCharacter classify_name_character(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || is_direction_control(cp)) return NameCharacter::kUnderscore;
  if (in(kSpaces, cp)) return NameCharacter::kSpace;
  if (in(kFormat, cp)) return NameCharacter::kDropped;
  return NameCharacter::kKept;
}

std::size_t download_extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name.size();
  if (dot > 4) {
    std::string before(name.substr(dot - 4, 4));
    for (char& c : before) c = base::ascii_lower(c);
    if (before == ".tar") return dot - 4;
  }
  return dot;
}

std::string safe_download_name(std::string_view suggested) {
  const std::string text = base::repair_utf8(suggested);
  std::string_view last(text);
  if (const std::size_t slash = last.find_last_of("/\\"); slash != std::string_view::npos) {
    last = last.substr(slash + 1);
  }

  std::string name;
  for (std::size_t i = 0; i < last.size();) {
    const base::Utf8Step step = base::decode_utf8_step(last, i);
    switch (classify_name_character(step.code_point)) {
      case NameCharacter::kKept: name.append(last.substr(i, step.length)); break;
      case NameCharacter::kUnderscore: name.push_back('_'); break;
      case NameCharacter::kSpace: name.push_back(' '); break;
      case NameCharacter::kDropped: break;
    }
    i += step.length;
  }
  const std::size_t first = name.find_first_not_of(". ");
  name.erase(0, first == std::string::npos ? name.size() : first);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) return "download";

  if (name.size() > kMaxDownloadName) {
    const std::string_view whole(name);
    const std::size_t ext = download_extension_start(whole);
    std::string_view stem = whole.substr(0, ext);
    std::string_view extension = whole.substr(ext);
    if (extension.size() > kMaxDownloadName / 4) {  // no real extension: cut the whole name
      stem = whole;
      extension = {};
    }
    name = std::string(utf8_prefix(stem, kMaxDownloadName - extension.size())) + std::string(extension);
    while (name.back() == ' ') name.pop_back();  // the cut may end on one; the first character is none
  }
  // After the cut, which may leave one at the end.
  for (const std::string_view suffix : kPartialSuffixes) {
    if (ends_with_ignoring_case(name, suffix)) name[name.size() - suffix.size()] = '_';
  }
  return name;
}

std::string numbered_download_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const std::size_t ext = download_extension_start(name);
  return std::string(name.substr(0, ext)) + " (" + std::to_string(n) + ")" + std::string(name.substr(ext));
}

}  // namespace shell
