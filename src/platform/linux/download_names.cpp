#include "platform/linux/download_names.hpp"

#include <string>

#include "base/utf8.hpp"

namespace platform::linux_ {
namespace {

// Decodes the scalar value starting at s[i] of valid UTF-8; advances i.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
  char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
  ++i;
  for (; extra > 0 && i < s.size(); --extra, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return cp;
}

// C0, DEL, C1, and the bidirectional controls: the latter can make
// "report\u202Efdp.exe" display as a harmless name.
bool is_control(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// Where the extension starts ("" when none): the last dot that is not the
// first character, and a ".tar" in front of it stays with it.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name.size();
  if (dot > 4) {
    std::string before(name.substr(dot - 4, 4));
    for (char& c : before) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
    if (before == ".tar") return dot - 4;
  }
  return dot;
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

std::string safe_download_name(std::string_view suggested) {
  const std::string text = base::repair_utf8(suggested);
  std::string_view last(text);
  if (const std::size_t slash = last.find_last_of("/\\"); slash != std::string_view::npos) {
    last = last.substr(slash + 1);
  }

  std::string name;
  for (std::size_t i = 0; i < last.size();) {
    const std::size_t start = i;
    const char32_t cp = next_code_point(last, i);
    if (is_control(cp)) {
      name.push_back('_');
    } else {
      name.append(last.substr(start, i - start));
    }
  }
  const std::size_t first = name.find_first_not_of(". ");
  name.erase(0, first == std::string::npos ? name.size() : first);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) return "download";

  if (name.size() > kMaxDownloadName) {
    const std::string_view whole(name);
    const std::size_t ext = extension_start(whole);
    std::string_view stem = whole.substr(0, ext);
    std::string_view extension = whole.substr(ext);
    if (extension.size() > kMaxDownloadName / 4) {  // no real extension: cut the whole name
      stem = whole;
      extension = {};
    }
    name = std::string(utf8_prefix(stem, kMaxDownloadName - extension.size())) + std::string(extension);
  }
  return name;
}

std::string numbered_download_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const std::size_t ext = extension_start(name);
  return std::string(name.substr(0, ext)) + " (" + std::to_string(n) + ")" + std::string(name.substr(ext));
}

std::string downloads_folder(std::string_view configured, std::string_view home) {
  if (!configured.empty() && configured.front() == '/') return std::string(configured);
  return std::string(home);
}

}  // namespace platform::linux_
