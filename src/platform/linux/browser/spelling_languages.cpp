/*
 * Turns locale names into spell-checking language names, dropping encodings, modifiers, C and
 * POSIX, keeping first-seen order without repeats, and falling back to en_US.
 */
#include "platform/linux/browser/spelling_languages.hpp"

#include <algorithm>

namespace platform::linux_ {

std::vector<std::string> spelling_languages(std::span<const std::string> locale_names) {
  std::vector<std::string> out;
  for (const std::string& name : locale_names) {
    // language[_territory][.codeset][@modifier]
    const std::string language = name.substr(0, name.find_first_of(".@"));
    if (language.empty() || language == "C" || language == "POSIX") continue;
    // Only ASCII letters and underscores pass, so a name such as "en-US" is skipped.
    const bool letters = std::all_of(language.begin(), language.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    });
    if (!letters) continue;
    if (std::find(out.begin(), out.end(), language) == out.end()) out.push_back(language);
  }
  if (out.empty()) out.emplace_back("en_US");
  return out;
}

}  // namespace platform::linux_
