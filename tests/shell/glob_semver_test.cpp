// The two small parsers behind the context's conversions: glob patterns and
// semantic versions.
#include <gtest/gtest.h>

#include "shell/glob.hpp"
#include "shell/semver.hpp"

namespace shell {
namespace {

// One row of the matching table: pattern, subject and whether the whole subject must match.
struct GlobCase {
  const char* pattern;
  const char* subject;
  bool matches;
};

// The rows expect matching of the whole subject with letter case kept; `*` takes any run,
// including an empty one and slashes, `?` takes exactly one character, and `[...]` takes a set
// with ranges, `!` negation and a leading `]` as a literal.
TEST(Glob, MatchesTable) {
  const GlobCase cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "", false},
      {"", "", true},
      {"*", "", true},
      {"*", "anything/with/slashes", true},
      {"http://*", "http://example.com/", true},
      {"http://*", "http:/example.com/", false},
      {"http://*", "https://example.com/", false},
      {"https://*", "https://example.com/a?b#c", true},
      {"mailto:*", "mailto:a@example.com", true},
      {"mailto:*", "xmailto:a@example.com", false},
      {"tel:*", "tel:+81-3", true},
      {"m?in", "main", true},
      {"m?in", "min", false},
      {"ma*n", "man", true},
      {"ma*n", "maxxxn", true},
      {"ma*n", "maxxxnx", false},
      {"*a*b*", "xxaxxbxx", true},
      {"*a*b*", "xxbxxaxx", false},
      {"**", "abc", true},
      {"[mn]ain", "nain", true},
      {"[mn]ain", "oain", false},
      {"[a-c]x", "bx", true},
      {"[!a-c]x", "bx", false},
      {"[!a-c]x", "dx", true},
      {"[]]x", "]x", true},
  };
  // Every table pattern must compile first; a failed compile stops the test before `g` is
  // dereferenced.
  for (const auto& c : cases) {
    auto g = GlobPattern::compile(c.pattern);
    ASSERT_TRUE(g) << c.pattern;
    EXPECT_EQ(g->matches(c.subject), c.matches) << c.pattern << " vs " << c.subject;
  }
}

TEST(Glob, RejectsBrokenSets) {
  // An unclosed set, with or without negation, and a range whose ends are reversed are rejected at
  // compile time.
  for (const char* bad : {"[", "ma[in", "[!", "[z-a]"}) {
    EXPECT_FALSE(GlobPattern::compile(bad)) << bad;
  }
}

TEST(Glob, LongSubjectWithManyStarsStaysFast) {
  // A backtracking matcher goes exponential here; ours must not.
  auto g = GlobPattern::compile("*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(g);
  // Five thousand "a" with no "b" can never match, so a matcher that is not exponential answers
  // false quickly.
  EXPECT_FALSE(g->matches(std::string(5000, 'a')));
}

TEST(SemVer, ParsesAndRejects) {
  auto v = SemVer::parse("0.1.0");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 0u);
  EXPECT_EQ(v->minor, 1u);
  EXPECT_EQ(v->patch, 0u);
  EXPECT_EQ(v->to_string(), "0.1.0");

  // The pre-release runs from the first - and the build metadata from the +, and both are printed
  // back unchanged.
  auto full = SemVer::parse("1.2.3-rc.1+build.5");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->pre, "rc.1");
  EXPECT_EQ(full->build, "build.5");
  EXPECT_EQ(full->to_string(), "1.2.3-rc.1+build.5");

  // Rejected: a missing or extra core part, leading zeros in core numbers or in a numeric
  // pre-release identifier, a prefix or surrounding spaces, an empty pre-release, build or
  // identifier, a negative part, letters, and a twenty-digit core number.
  for (const char* bad : {"", "0.1", "0.1.0.0", "01.1.0", "0.01.0", "0.1.00", "v0.1.0", " 0.1.0", "0.1.0 ",
                          "0.1.0-", "0.1.0+", "0.1.0-rc..1", "0.1.0-01", "a.b.c", "0.1.-1",
                          "99999999999999999999.0.0"}) {
    EXPECT_FALSE(SemVer::parse(bad)) << '"' << bad << '"';
  }
}

TEST(SemVer, PrecedenceFollowsTheStandardsOrder) {
  // Each version is lower than the next (semver.org's own chain, then
  // numbers compared as numbers and identifiers past 64 bits).
  const char* ascending[] = {
      "0.9.9",           "1.0.0-0",          "1.0.0-9",      "1.0.0-10",     "1.0.0-99999999999999999999",
      "1.0.0-100000000000000000000",          "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta",      "1.0.0-beta.2",     "1.0.0-beta.11", "1.0.0-rc.1",  "1.0.0",        "1.0.1",
      "1.9.0",           "1.10.0",           "1.11.0",       "2.0.0-A",      "2.0.0-a",      "2.0.0-a-",
      "2.0.0",           "10.0.0",
  };
  // Each version must equal itself, and every later one must compare greater in both argument
  // orders, which checks the whole chain pairwise.
  for (std::size_t i = 0; i < std::size(ascending); ++i) {
    const auto a = SemVer::parse(ascending[i]);
    ASSERT_TRUE(a) << ascending[i];
    EXPECT_EQ(precedence(*a, *a), std::strong_ordering::equal) << ascending[i];
    for (std::size_t j = i + 1; j < std::size(ascending); ++j) {
      const auto b = SemVer::parse(ascending[j]);
      ASSERT_TRUE(b) << ascending[j];
      EXPECT_EQ(precedence(*a, *b), std::strong_ordering::less) << ascending[i] << " < " << ascending[j];
      EXPECT_EQ(precedence(*b, *a), std::strong_ordering::greater) << ascending[j] << " > " << ascending[i];
    }
  }
}

TEST(SemVer, BuildMetadataDoesNotCount) {
  // Differing or absent build metadata still gives equal precedence, whether or not a pre-release
  // is present.
  for (auto [a, b] : {std::pair{"1.0.0+a", "1.0.0+b"}, {"1.0.0", "1.0.0+20261217"}, {"1.0.0-rc.1+x", "1.0.0-rc.1"}}) {
    EXPECT_EQ(precedence(*SemVer::parse(a), *SemVer::parse(b)), std::strong_ordering::equal) << a << " = " << b;
  }
}

}  // namespace
}  // namespace shell
