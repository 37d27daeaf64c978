/*
 * Tests the UTF-8 helpers. Repair replaces ill-formed bytes with U+FFFD, and validation agrees
 * with repair. UTF-16 conversion in both directions repairs lone surrogates, and append_utf8
 * encodes a single code point. The repair cases run as a parameterised suite, one test per case.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RepairCase {
  const char* name;
  std::string input;
  std::string repaired;
};

// U+FFFD as UTF-8. An overlong lead such as C0, or a byte after ED that would encode a surrogate,
// cannot begin a valid subpart, so each byte of those cases gets its own replacement.
const std::string kFffd = "\xEF\xBF\xBD";

// Replacement follows the "maximal subpart" rule: one U+FFFD for each
// truncated sequence, one for each byte that can never start a sequence.
const RepairCase kRepairCases[] = {
    {"empty", "", ""},
    {"ascii", "hello", "hello"},
    {"japanese", "ハルモナ", "ハルモナ"},
    {"four byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"lone continuation", "a\x80" "b", "a" + kFffd + "b"},
    {"two continuations", "\x80\xBF", kFffd + kFffd},
    {"truncated three byte at end", "a\xE3\x83", "a" + kFffd},
    {"truncated three byte then ascii", "\xE3\x83z", kFffd + "z"},
    {"truncated four byte then ascii", "\xF0\x9F\x98z", kFffd + "z"},
    {"overlong two byte", "\xC0\xAF", kFffd + kFffd},
    {"overlong three byte", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
    {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
    {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
    {"F5 lead", "\xF5\x80", kFffd + kFffd},
    {"FF byte", "x\xFFy", "x" + kFffd + "y"},
    {"max scalar", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"embedded nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
};

class Utf8RepairTest : public testing::TestWithParam<RepairCase> {};

TEST_P(Utf8RepairTest, RepairsAndValidates) {
  const RepairCase& c = GetParam();
  EXPECT_EQ(base::repair_utf8(c.input), c.repaired);
  // Input is valid exactly when repair leaves it unchanged, and repair's output must always
  // validate.
  EXPECT_EQ(base::is_valid_utf8(c.input), c.input == c.repaired);
  EXPECT_TRUE(base::is_valid_utf8(base::repair_utf8(c.input)));
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8RepairTest, testing::ValuesIn(kRepairCases),
                         [](const auto& info) {
                           // Test names allow only letters, digits and underscores, so "above
                           // U+10FFFF" becomes above_U_10FFFF.
                           std::string n = info.param.name;
                           for (char& ch : n) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

TEST(Utf16Test, RoundTripsAndRepairsLoneSurrogates) {
  EXPECT_EQ(base::utf16_to_utf8(u"ハルモナAI"), "ハルモナAI");
  EXPECT_EQ(base::utf16_to_utf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  const std::u16string lone_high = {u'a', char16_t(0xD83D), u'b'};
  EXPECT_EQ(base::utf16_to_utf8(lone_high), "a" + kFffd + "b");
  const std::u16string lone_low_at_end = {char16_t(0xDE00)};
  EXPECT_EQ(base::utf16_to_utf8(lone_low_at_end), kFffd);
  // A low half before a high half is not a pair, so each half is replaced on its own.
  const std::u16string reversed_pair = {char16_t(0xDE00), char16_t(0xD83D)};
  EXPECT_EQ(base::utf16_to_utf8(reversed_pair), kFffd + kFffd);

  EXPECT_EQ(base::utf8_to_utf16("ハルモナ\xF0\x9F\x98\x80"), u"ハルモナ\U0001F600");
  // A sequence cut short at the end becomes one U+FFFD in UTF-16 too.
  EXPECT_EQ(base::utf8_to_utf16("a\xE3\x83"), u"a\uFFFD");
}

TEST(AppendUtf8Test, EncodesEachLengthBoundary) {
  // Each row is the first or last code point of an encoded length: one byte up to 0x7F, two up to
  // 0x7FF, three up to 0xFFFF and four up to 0x10FFFF.
  const std::pair<char32_t, std::string> cases[] = {
      {0x7F, "\x7F"},          {0x80, "\xC2\x80"},          {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},    {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [cp, bytes] : cases) {
    std::string out;
    base::append_utf8(out, cp);
    EXPECT_EQ(out, bytes) << "U+" << std::hex << static_cast<unsigned>(cp);
  }
}

}  // namespace
