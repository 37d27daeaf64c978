// Domain to ASCII through ICU: the UTS 46 options the URL Standard sets,
// and the mapping changes newer than the system's ICU.
#include <gtest/gtest.h>

#include "url/url.hpp"

namespace {

TEST(UrlIdna, ToAscii) {
  const std::pair<const char*, const char*> cases[] = {
      {"faß.de", "xn--fa-hia.de"},              // nontransitional: ß stays
      {"-x.ß", "-x.xn--zca"},                   // CheckHyphens off
      {"x..ß", "x..xn--zca"},                   // VerifyDnsLength off
      {"a\xC2\xAD" "b", "ab"},                  // soft hyphen is ignored
      {"≠", "xn--1ch"},                         // UseSTD3ASCIIRules off
      {"xn--a", "xn--a"},                       // ASCII is only lower-cased
      {"\xE1\xBA\x9E.com", "xn--zca.com"},      // U+1E9E: newer than ICU 72
      {"\xE1\x82\xBA.com", "xn--ilj.com"},      // U+10BA Georgian capital
      {"look\xE1\xA0\x8Eout.net", "lookout.net"},  // U+180E now ignored
      {"\xF0\xAF\xA1\xA8.com", "xn--snl.com"},  // U+2F868 corrected ideograph
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(url::domain_to_ascii(input).value_or("failure"), expected) << input;
  }
}

TEST(UrlIdna, Rejects) {
  const char* cases[] = {
      "xn--a.ß",             // invalid Punycode beside a Unicode label
      "\xE2\x80\x8D.example",  // ZWJ without context: CheckJoiners
      "\xD9\x8A\x61",         // Arabic then Latin "a": CheckBidi
      "www\xE2\x80\xA5lookout.net",  // U+2025 two-dot leader is disallowed
      "\xEF\xBF\xBD.com",    // U+FFFD
  };
  for (const char* input : cases) {
    EXPECT_FALSE(url::domain_to_ascii(input).has_value()) << input;
  }
}

TEST(UrlIdna, StrictAppliesHyphenAndStd3Rules) {
  EXPECT_FALSE(url::domain_to_ascii("-x.com", true).has_value());
  EXPECT_FALSE(url::domain_to_ascii("a_b.com", true).has_value());
  EXPECT_EQ(url::domain_to_ascii("a_b.com", false).value_or("failure"), "a_b.com");
  EXPECT_EQ(url::domain_to_ascii("Bücher.de", true).value_or("failure"), "xn--bcher-kva.de");
}

}  // namespace
