// Which languages the spell checker gets: the user's, from the locale.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace platform::linux_ {

/// The spell-checking languages for the locale names GLib derives from the
/// environment (g_get_language_names: "ja_JP.UTF-8", "ja_JP", "ja", "C"),
/// as the checker names them ("ja_JP", "en_US"), in the user's order and
/// without repeats. Encodings and modifiers are dropped, and so are the C
/// and POSIX locales; with no language left, American English.
std::vector<std::string> spelling_languages(std::span<const std::string> locale_names);

}  // namespace platform::linux_
