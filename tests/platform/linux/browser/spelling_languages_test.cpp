// The spell checker's languages from the locale names GLib gives.
#include <gtest/gtest.h>

#include "platform/linux/browser/spelling_languages.hpp"

namespace platform::linux_ {
namespace {

using List = std::vector<std::string>;

// Expects plain language and language_REGION names, each once, in the order GLib gives them;
// entries that only add an encoding or an @ modifier bring nothing new.
TEST(SpellingLanguages, TheUsersLanguagesInTheirOrder) {
  struct Case {
    const char* name;
    List locale_names;
    List expected;
  };
  // Without any usable name (only C, C.UTF-8, POSIX, an empty list, or text such as a path or an
  // empty string), the result is en_US rather than empty.
  const Case cases[] = {
      {"Japanese locale", {"ja_JP.UTF-8", "ja_JP", "ja.UTF-8", "ja", "C"}, {"ja_JP", "ja"}},
      {"LANGUAGE list", {"de_CH.UTF-8", "de_CH", "de", "en_GB", "en", "C"}, {"de_CH", "de", "en_GB", "en"}},
      {"modifier", {"sr_RS@latin", "sr_RS", "sr@latin", "sr", "C"}, {"sr_RS", "sr"}},
      {"the C locale only", {"C.UTF-8", "C"}, {"en_US"}},
      {"POSIX", {"POSIX"}, {"en_US"}},
      {"nothing", {}, {"en_US"}},
      {"not a language name", {"../../etc", "x-y", ""}, {"en_US"}},
  };
  // SCOPED_TRACE labels a failure with the case name, since all cases run in one test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spelling_languages(c.locale_names), c.expected);
  }
}

}  // namespace
}  // namespace platform::linux_
