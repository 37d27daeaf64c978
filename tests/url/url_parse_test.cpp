// The parser's common paths, one table row per URL shape the program meets.
#include <gtest/gtest.h>

#include "url/url.hpp"

namespace {

struct ParseCase {
  const char* input;
  const char* href;  // nullptr: must fail
  const char* host;
  const char* pathname;
  const char* search;
  const char* hash;
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, ParsesAndSerializes) {
  const ParseCase& c = GetParam();
  auto u = url::Url::parse(c.input);
  if (c.href == nullptr) {
    EXPECT_FALSE(u.has_value()) << "parsed as " << u->href();
    return;
  }
  ASSERT_TRUE(u.has_value()) << u.error().message;
  EXPECT_EQ(u->href(), c.href);
  EXPECT_EQ(u->host(), c.host);
  EXPECT_EQ(u->pathname(), c.pathname);
  EXPECT_EQ(u->search(), c.search);
  EXPECT_EQ(u->hash(), c.hash);
}

INSTANTIATE_TEST_SUITE_P(
    Url, ParseTable,
    ::testing::Values(
        // special schemes, domain hosts, ports
        ParseCase{"https://App.Corvexa.JP", "https://app.corvexa.jp/", "app.corvexa.jp", "/", "", ""},
        ParseCase{"  https://a.b:443/x?q#f \n", "https://a.b/x?q#f", "a.b", "/x", "?q", "#f"},
        ParseCase{"http://a.b:8080/", "http://a.b:8080/", "a.b:8080", "/", "", ""},
        ParseCase{"http://a.b:/", "http://a.b/", "a.b", "/", "", ""},
        ParseCase{"http://a.b:65536/", nullptr, "", "", "", ""},
        ParseCase{"http://a.b:8x/", nullptr, "", "", "", ""},
        ParseCase{"ht\ttp://a\n.b/", "http://a.b/", "a.b", "/", "", ""},
        ParseCase{"http:\\\\a.b\\c\\d", "http://a.b/c/d", "a.b", "/c/d", "", ""},
        ParseCase{"http://u:p@a.b/", "http://u:p@a.b/", "a.b", "/", "", ""},
        ParseCase{"http://@a.b/", "http://a.b/", "a.b", "/", "", ""},
        // the userinfo percent-encode set, beyond the path's
        ParseCase{"http://u[s]e;r@x:p^w|d=x:y@a.b/", "http://u%5Bs%5De%3Br%40x:p%5Ew%7Cd%3Dx%3Ay@a.b/", "a.b", "/",
                  "", ""},
        ParseCase{"http://u@/", nullptr, "", "", "", ""},
        ParseCase{"http:///", nullptr, "", "", "", ""},
        ParseCase{"http://a b/", nullptr, "", "", "", ""},
        ParseCase{"http://a%41.b/", "http://aa.b/", "aa.b", "/", "", ""},
        ParseCase{"http://xn--caf-dma.fr/", "http://xn--caf-dma.fr/", "xn--caf-dma.fr", "/", "", ""},
        // IPv4 in its many spellings, and numbers that are not addresses
        ParseCase{"http://127.1/", "http://127.0.0.1/", "127.0.0.1", "/", "", ""},
        ParseCase{"http://0x7f.0.0.1/", "http://127.0.0.1/", "127.0.0.1", "/", "", ""},
        ParseCase{"http://0177.0.0.1/", "http://127.0.0.1/", "127.0.0.1", "/", "", ""},
        ParseCase{"http://2130706433/", "http://127.0.0.1/", "127.0.0.1", "/", "", ""},
        ParseCase{"http://256.0.0.1/", nullptr, "", "", "", ""},
        ParseCase{"http://1.2.3.4.5/", nullptr, "", "", "", ""},
        ParseCase{"http://4294967296/", nullptr, "", "", "", ""},
        ParseCase{"http://18446744075840258049/", nullptr, "", "", "", ""},  // 2^64 + 127.0.0.1: must not wrap
        ParseCase{"http://1.2.3.09/", nullptr, "", "", "", ""},
        // IPv6
        ParseCase{"http://[::1]:8080/", "http://[::1]:8080/", "[::1]:8080", "/", "", ""},
        ParseCase{"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/", "[::1]", "/", "", ""},
        ParseCase{"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/", "[1:0:0:2::3]", "/", "", ""},
        ParseCase{"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/", "[::ffff:c0a8:1]", "/", "", ""},
        ParseCase{"http://[1::2::3]/", nullptr, "", "", "", ""},
        ParseCase{"http://[::1/", nullptr, "", "", "", ""},
        // paths, dot segments, percent-encoding
        ParseCase{"http://h/a/./b/../c", "http://h/a/c", "h", "/a/c", "", ""},
        ParseCase{"http://h/a/%2e%2E/b", "http://h/b", "h", "/b", "", ""},
        ParseCase{"http://h/../../x", "http://h/x", "h", "/x", "", ""},
        ParseCase{"http://h/a b/é?x y'#z`", "http://h/a%20b/%C3%A9?x%20y%27#z%60", "h",
                  "/a%20b/%C3%A9", "?x%20y%27", "#z%60"},
        ParseCase{"http://h/?", "http://h/?", "h", "/", "", ""},
        // file URLs and drive letters
        ParseCase{"file:///C:/x/../..", "file:///C:/", "", "/C:/", "", ""},
        ParseCase{"file://localhost/etc", "file:///etc", "", "/etc", "", ""},
        ParseCase{"file:c|/x", "file:///c:/x", "", "/c:/x", "", ""},
        // non-special schemes: opaque hosts and opaque paths
        ParseCase{"harumona://auth/callback?code=1", "harumona://auth/callback?code=1", "auth",
                  "/callback", "?code=1", ""},
        ParseCase{"HARUMONA:/auth/callback", "harumona:/auth/callback", "", "/auth/callback", "", ""},
        ParseCase{"about:blank", "about:blank", "", "blank", "", ""},
        ParseCase{"mailto:a@b.c", "mailto:a@b.c", "", "a@b.c", "", ""},
        ParseCase{"sc://%C3%A9x/", "sc://%C3%A9x/", "%C3%A9x", "/", "", ""},
        ParseCase{"sc://a^b/", nullptr, "", "", "", ""},
        ParseCase{"data:x y #z", "data:x y%20#z", "", "x y%20", "", "#z"},
        // not absolute
        ParseCase{"", nullptr, "", "", "", ""},
        ParseCase{"/relative", nullptr, "", "", "", ""},
        ParseCase{"1http://x/", nullptr, "", "", "", ""}));

TEST(UrlParse, ResolvesAgainstBase) {
  auto base = url::Url::parse("https://h/a/b?q#f");
  ASSERT_TRUE(base.has_value());
  const std::pair<const char*, const char*> cases[] = {
      {"c", "https://h/a/c"},     {"../c", "https://h/c"},     {"/c", "https://h/c"},
      {"?x", "https://h/a/b?x"},  {"#y", "https://h/a/b?q#y"}, {"", "https://h/a/b?q"},
      {"//o/p", "https://o/p"},   {"https:c", "https://h/a/c"}, {"http:c", "http://c/"},
  };
  for (const auto& [input, href] : cases) {
    auto u = url::Url::parse(input, &*base);
    ASSERT_TRUE(u.has_value()) << input;
    EXPECT_EQ(u->href(), href) << input;
  }
  auto opaque = url::Url::parse("about:blank");
  EXPECT_FALSE(url::Url::parse("x", &*opaque).has_value());
  EXPECT_EQ(url::Url::parse("#f", &*opaque)->href(), "about:blank#f");
}

TEST(UrlParse, InvalidUtf8BecomesReplacementCharacter) {
  auto u = url::Url::parse("http://h/\xC3\x28\xFF");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->pathname(), "/%EF%BF%BD(%EF%BF%BD");
}

// What every IDNA backend agrees on (the ICU-exact cases are in url_idna_test).
TEST(UrlParse, InternationalDomains) {
  EXPECT_EQ(url::Url::parse("http://Bücher.de/")->host(), "xn--bcher-kva.de");
  EXPECT_FALSE(url::Url::parse("http://\xEF\xBF\xBD.com/").has_value());
  EXPECT_EQ(url::domain_to_ascii("ExAmple.COM").value_or("?"), "example.com");
  EXPECT_FALSE(url::domain_to_ascii("").has_value());
  EXPECT_FALSE(url::domain_to_ascii("a%b").has_value());
}

}  // namespace
