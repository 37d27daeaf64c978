// Windows arguments (UTF-16) as the UTF-8 text the rest of the program reads.
#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "main/arguments.hpp"

namespace app {
namespace {

TEST(ArgumentFromUtf16, ValidTextConvertsAndLoneSurrogatesStayUnreadable) {
  struct Case {
    std::u16string arg;
    bool valid;  // whether the result is valid UTF-8 (then it must equal the plain conversion)
  };
  const Case cases[] = {
      {u"", true},
      {u"--desktop-url=https://x.test/", true},
      {u"\u30CF\u30EB\u30E2\u30CA", true},               // BMP text
      {u"harumona://a/\xD83D\xDE00", true},               // a surrogate pair: U+1F600
      {u"--desktop-url=https://x.test/\xD800", false},    // lone high surrogate at the end
      {u"\xDC00--desktop-url=https://x.test/", false},    // lone low surrogate
      {u"\xD800\x0041", false},                           // high surrogate not followed by a low one
      {u"\xDE00\xD83D", false},                           // a pair in the wrong order
  };
  for (const Case& c : cases) {
    const std::string out = argument_from_utf16(c.arg);
    EXPECT_EQ(base::is_valid_utf8(out), c.valid) << out;
    if (c.valid) {
      EXPECT_EQ(out, base::utf16_to_utf8(c.arg));
    }
    // Never silently repaired into something readable.
    EXPECT_EQ(out.find("\xEF\xBF\xBD"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace app
