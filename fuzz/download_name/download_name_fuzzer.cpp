// Random suggested names through the rule downloads are saved under.
//
// Besides crashes and sanitizer reports it traps when a saved name is empty,
// not valid UTF-8, over the byte cap, names a folder part or a hidden file,
// ends in a space or an engine's partial-file suffix, holds a character the
// rule does not keep as it is (a control, a format character, a separator),
// or loses a plain extension the suggested name had; and when a numbered
// name loses the extension or the cap's room.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "base/utf8_decode.hpp"
#include "fuzz_check.hpp"
#include "shell/policy/download_name.hpp"

namespace {

using fuzz_support::check;

bool ends_with_partial_suffix(std::string_view name) {
  const std::string lower = base::ascii_lowercase(name);
  for (std::string_view suffix : {".wkdownload", ".crdownload"}) {
    if (lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return true;
    }
  }
  return false;
}

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The extension the saved name must keep: a short one of letters, digits
// and dots behind a stem with something visible in it ("" when none).
std::string plain_extension(std::string_view suggested) {
  const std::string text = base::repair_utf8(suggested);
  std::string_view last(text);
  if (const std::size_t slash = last.find_last_of("/\\"); slash != std::string_view::npos) {
    last = last.substr(slash + 1);
  }
  const std::size_t start = shell::download_extension_start(last);
  const std::string_view ext = last.substr(start);
  if (ext.size() < 2 || ext.size() > 12 || ends_with_partial_suffix(ext)) return {};
  for (const char c : ext.substr(1)) {
    if (!is_ascii_alnum(c) && c != '.') return {};
  }
  bool visible_stem = false;
  for (const char c : last.substr(0, start)) visible_stem = visible_stem || is_ascii_alnum(c);
  return visible_stem ? std::string(ext) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view suggested(reinterpret_cast<const char*>(data), size);
  const std::string name = shell::safe_download_name(suggested);

  check(!name.empty());
  check(base::is_valid_utf8(name));
  check(name.size() <= shell::kMaxDownloadName);
  check(name.find('/') == std::string::npos && name.find('\\') == std::string::npos);
  check(name.front() != '.' && name.front() != ' ' && name.back() != ' ');
  check(name != "." && name != "..");
  check(!ends_with_partial_suffix(name));
  for (std::size_t i = 0; i < name.size();) {
    const base::Utf8Step step = base::decode_utf8_step(name, i);
    check(step.valid && shell::classify_name_character(step.code_point) == shell::NameCharacter::kKept);
    i += step.length;
  }
  // The rule is stable: a saved name suggested again stays as it is.
  check(shell::safe_download_name(name) == name);

  const std::string ext = plain_extension(suggested);
  if (!ext.empty()) {
    check(name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0);
  }
  const std::string numbered = shell::numbered_download_name(name, 9999);
  check(numbered.size() <= 255);
  if (!ext.empty()) check(numbered.compare(numbered.size() - ext.size(), ext.size(), ext) == 0);
  return 0;
}
