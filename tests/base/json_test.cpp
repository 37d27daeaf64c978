/*
 * Covers the JSON writer and reader. The writer quotes with exact escapes and UTF-8 repair, writes
 * unsigned integers in full range, serializes compactly in member order and formats numbers. The
 * reader is strict about syntax yet repairs bad surrogates. Parse cases are checked by
 * reserializing, so they rely on serialize too. Other tests bound nesting depth, check that errors
 * give the offset, and show that find returns the first of duplicate members.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct QuoteCase {
  std::string input;
  std::string quoted;
};

TEST(JsonWriterTest, EscapesExactlyAsThePageExpects) {
  const QuoteCase cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\path", R"("C:\\path")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x0b\x1f", R"("\u0001\u000b\u001f")"},
      {"\x7f", "\"\x7f\""},  // DEL is not a control in JSON's sense
      {"/", R"("/")"},       // the solidus stays as it is
      {"ハルモナAIエージェント", "\"ハルモナAIエージェント\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      // Malformed UTF-8 is repaired so the page can always parse the answer.
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xE3\x83", "\"\xEF\xBF\xBD\""},
      {"\xE3\x83\n", "\"\xEF\xBF\xBD\\n\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::json::quote(c.input), c.quoted) << c.input;
  }
}

TEST(JsonWriterTest, WritesUnsignedIntegersInFull) {
  std::string out;
  base::json::append_u64(out, 0);
  out.push_back(',');
  base::json::append_u64(out, 18446744073709551615ULL);
  EXPECT_EQ(out, "0,18446744073709551615");
}

TEST(JsonWriterTest, SerializesValuesCompactlyInMemberOrder) {
  // Members come out in insertion order, not sorted, with no whitespace, and 1.0 prints as 1.
  const base::json::Value v(base::json::Object{
      {"z", base::json::Value(1.0)},
      {"a", base::json::Value(base::json::Array{base::json::Value(true), base::json::Value(false), base::json::Value(base::json::Null{})})},
      {"s", base::json::Value("x")},
      {"o", base::json::Value(base::json::Object{})},
      {"e", base::json::Value(base::json::Array{})},
  });
  EXPECT_EQ(base::json::serialize(v), R"({"z":1,"a":[true,false,null],"s":"x","o":{},"e":[]})");
}

TEST(JsonWriterTest, WritesNumbers) {
  // Integral values print with no fraction, even 2^53, and -0 keeps its sign. Very large values
  // use exponent form. Infinity, which JSON cannot hold, becomes null.
  const std::pair<double, const char*> cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {-42.0, "-42"},
      {0.5, "0.5"},
      {9007199254740992.0, "9007199254740992"},
      {1e300, "1e+300"},
      {1.0 / 0.0, "null"},
  };
  for (const auto& [d, text] : cases) {
    EXPECT_EQ(base::json::serialize(base::json::Value(d)), text);
  }
}

struct ParseCase {
  const char* text;
  const char* reserialized;  // nullptr: the parse must fail
};

TEST(JsonReaderTest, AcceptsValidAndRejectsInvalidDocuments) {
  // Lone or mismatched surrogates become U+FFFD. Underflow reads as zero, but overflow such as
  // 1e400 fails, and duplicate keys are kept in order. Leading zeros, bare dots, plus signs,
  // trailing commas, raw controls, raw bad UTF-8, trailing data and comments are all rejected.
  const ParseCase cases[] = {
      {" {\"a\" : [1, 2.5, -3e2, true, null], \"b\":\"\\u00e9\\/\"} ", R"({"a":[1,2.5,-300,true,null],"b":"é/"})"},
      {"\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},
      {"\"\\ud83d\"", "\"\xEF\xBF\xBD\""},        // lone high surrogate
      {"\"\\ude00x\"", "\"\xEF\xBF\xBDx\""},      // lone low surrogate
      {"\"\\ud83d\\u0041\"", "\"\xEF\xBF\xBD" "A\""},
      {"\"\\ud83c\\udfff\"", "\"\xF0\x9F\x8F\xBF\""},  // U+1F3FF: the highest low half
      {"1e-400", "0"},  // underflow is zero, not an error
      {"-0", "-0"},
      {"0", "0"},
      {"[]", "[]"},
      {"{\"k\":1,\"k\":2}", R"({"k":1,"k":2})"},
      {"", nullptr},
      {"   ", nullptr},
      {"01", nullptr},
      {"1.", nullptr},
      {".5", nullptr},
      {"+1", nullptr},
      {"1e", nullptr},
      {"-", nullptr},
      {"1e400", nullptr},
      {"NaN", nullptr},
      {"[1,]", nullptr},
      {"{\"a\":1,}", nullptr},
      {"{\"a\" 1}", nullptr},
      {"{a:1}", nullptr},
      {"[1 2]", nullptr},
      {"\"abc", nullptr},
      {"\"a\tb\"", nullptr},       // raw control character
      {"\"a\x1f\"", nullptr},       // the last one
      {"\"\\x\"", nullptr},
      {"\"\\u12\"", nullptr},
      {"\"\xFF\"", nullptr},       // raw invalid UTF-8
      {"tru", nullptr},
      {"nulls", nullptr},
      {"1 2", nullptr},
      {"// c\n1", nullptr},
  };
  for (const auto& c : cases) {
    const auto r = base::json::parse(c.text);
    if (c.reserialized == nullptr) {
      EXPECT_FALSE(r.has_value()) << c.text;
    } else {
      ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
      EXPECT_EQ(base::json::serialize(*r), c.reserialized) << c.text;
    }
  }
}

TEST(JsonReaderTest, BoundsNestingDepth) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The bound is inclusive: exactly kMaxDepth brackets parse, and one more does not.
  EXPECT_TRUE(base::json::parse(nested(base::json::kMaxDepth)).has_value());
  EXPECT_FALSE(base::json::parse(nested(base::json::kMaxDepth + 1)).has_value());
  // Far deeper input must fail cleanly, not exhaust the stack.
  EXPECT_FALSE(base::json::parse(nested(100000)).has_value());
}

TEST(JsonReaderTest, ErrorsNameTheOffset) {
  // The x sits at byte offset 3, counting from 0.
  const auto r = base::json::parse("[1,x]");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("offset 3"), std::string::npos) << r.error();
}

TEST(JsonValueTest, FindReturnsFirstMemberOrNull) {
  const auto r = base::json::parse(R"({"a":1,"b":"x","a":2})");
  ASSERT_TRUE(r.has_value());
  // With "a" given twice, find returns the first value, 1 and not 2. It returns null for a missing
  // key and on a value that is not an object.
  ASSERT_NE(r->find("a"), nullptr);
  EXPECT_EQ(r->find("a")->as_number(), 1.0);
  EXPECT_EQ(r->find("missing"), nullptr);
  EXPECT_EQ(base::json::Value(1.0).find("a"), nullptr);
}

}  // namespace
