// Origins: what access control compares pages by.
#include <gtest/gtest.h>

#include "url/url.hpp"

namespace {

url::Origin origin_of(const char* text) {
  auto u = url::Url::parse(text);
  EXPECT_TRUE(u.has_value()) << text;
  return u ? u->origin() : url::Origin();
}

TEST(UrlOrigin, Serialization) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://app.corvexa.jp/x?y#z", "https://app.corvexa.jp"},
      {"https://app.corvexa.jp:443/", "https://app.corvexa.jp"},
      {"http://a.b:80/", "http://a.b"},
      {"http://a.b:443/", "http://a.b:443"},
      {"ws://a.b:80/", "ws://a.b"},
      {"wss://a.b:443/", "wss://a.b"},
      {"ftp://a.b:21/", "ftp://a.b"},
      {"http://u:p@[::1]:8080/", "http://[::1]:8080"},
      {"http://[0:0::FFFF:7f00:1]/", "http://[::ffff:7f00:1]"},
      {"http://0x7f.1/", "http://127.0.0.1"},
      {"blob:https://a.b:8443/uuid", "https://a.b:8443"},
      {"blob:ftp://a.b/", "null"},
      {"blob:not-a-url", "null"},
      {"file:///etc/passwd", "null"},
      {"harumona://auth/callback", "null"},
      {"about:blank", "null"},
      {"data:text/html,hi", "null"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(origin_of(input).serialize(), expected) << input;
  }
}

TEST(UrlOrigin, SameOriginComparesSchemeHostAndPort) {
  const auto remote = origin_of("https://app.corvexa.jp/");
  EXPECT_TRUE(remote.same_origin(origin_of("https://APP.corvexa.jp:443/other?q")));
  EXPECT_TRUE(remote.same_origin(url::Origin::tuple("https", "app.corvexa.jp", 443)));
  EXPECT_FALSE(remote.same_origin(origin_of("http://app.corvexa.jp/")));
  EXPECT_FALSE(remote.same_origin(origin_of("https://app.corvexa.jp:8443/")));
  EXPECT_FALSE(remote.same_origin(origin_of("https://corvexa.jp/")));
  EXPECT_FALSE(remote.same_origin(origin_of("https://app.corvexa.jp.evil.example/")));
  // userinfo is not part of the origin
  EXPECT_TRUE(remote.same_origin(origin_of("https://user:pw@app.corvexa.jp/")));
  // the same address written three ways
  EXPECT_TRUE(origin_of("http://127.0.0.1/").same_origin(origin_of("http://2130706433/")));
  EXPECT_TRUE(origin_of("http://[::1]/").same_origin(origin_of("http://[0::0:1]:80/")));
}

TEST(UrlOrigin, OpaqueIsSameOriginWithNothing) {
  const url::Origin fresh;
  EXPECT_TRUE(fresh.is_opaque());
  EXPECT_FALSE(fresh.same_origin(fresh));
  const auto file = origin_of("file:///a");
  EXPECT_TRUE(file.is_opaque());
  EXPECT_FALSE(file.same_origin(origin_of("file:///a")));
  EXPECT_FALSE(file.same_origin(file));
  EXPECT_FALSE(origin_of("harumona://x").same_origin(origin_of("harumona://x")));
  EXPECT_FALSE(origin_of("https://a.b/").same_origin(fresh));
  EXPECT_FALSE(fresh.same_origin(origin_of("https://a.b/")));
}

TEST(UrlOrigin, TupleParts) {
  const auto o = origin_of("http://[::1]:8080/");
  EXPECT_FALSE(o.is_opaque());
  EXPECT_EQ(o.scheme(), "http");
  EXPECT_EQ(o.host(), "[::1]");
  EXPECT_EQ(o.port(), std::optional<std::uint16_t>(8080));
  EXPECT_EQ(origin_of("https://a.b/").port(), std::nullopt);
}

}  // namespace
