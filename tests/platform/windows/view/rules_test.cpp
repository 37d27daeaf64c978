// The web view's engine-free rules: sender origins, blocked addresses, the
// local origin's paths.
#include <gtest/gtest.h>

#include "platform/windows/page/page_channel_rules.hpp"

namespace pw = platform::windows;

namespace {

// Each case pairs a document address with the origin that origin_of_source should give its sender.
// Path, query and fragment are dropped, an upper-case host is lowered, the default port 443 is
// removed and userinfo is stripped. Any scheme other than http or https, the empty string and text
// that is not an address all give the literal "null".
TEST(OriginOfSource, OnlyHttpAndHttpsDocumentsHaveAnAdmissibleOrigin) {
  struct Case {
    const char* source;
    const char* origin;
  };
  const Case cases[] = {
      {"http://harumona.localhost/index.html", "http://harumona.localhost"},
      {"https://app.corvexa.jp/home?x=1#top", "https://app.corvexa.jp"},
      {"https://APP.corvexa.jp:443/", "https://app.corvexa.jp"},
      {"http://127.0.0.1:8080/demo/", "http://127.0.0.1:8080"},
      {"https://user:pw@app.corvexa.jp/", "https://app.corvexa.jp"},
      {"about:blank", "null"},
      {"about:srcdoc", "null"},
      {"data:text/html,<script>1</script>", "null"},
      {"blob:https://app.corvexa.jp/3b1c9a52-0d3f-4c2b-9a55-1f2e3d4c5b6a", "null"},
      {"file:///C:/Users/u/page.html", "null"},
      {"javascript:alert(1)", "null"},
      {"harumona://auth/callback", "null"},
      {"", "null"},
      {"not a url", "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(pw::origin_of_source(c.source), c.origin) << c.source;
}

// Only the file scheme is blocked. It is matched without regard to case, for a local drive and a
// network share alike. A bare drive path, a scheme that merely starts with "file", and the empty
// string are not blocked.
TEST(BlockedNavigation, LocalFilesOnly) {
  for (const char* uri : {"file:///C:/Users/u/Desktop/report.pdf", "FILE:///c:/x", "File://server/share/x"}) {
    EXPECT_TRUE(pw::is_blocked_navigation(uri)) << uri;
  }
  for (const char* uri : {"https://app.corvexa.jp/", "http://harumona.localhost/", "about:blank", "C:\\x", "files:x", ""}) {
    EXPECT_FALSE(pw::is_blocked_navigation(uri)) << uri;
  }
}

// The local origin may load in a frame only when the top document is itself on the local origin.
// Origins are compared after normalising, so an upper-case host with an explicit port 80 still
// counts as local. https on the same host is another origin and is not refused, and a file address
// is refused even inside a local top document.
TEST(FrameNavigation, TheLocalOriginOnlyInsideALocalTopDocument) {
  const std::string local = pw::local_origin(false);
  struct Case {
    const char* uri;
    const char* top;
    bool refused;
  };
  const Case cases[] = {
      {"http://harumona.localhost/frame.html", "http://harumona.localhost/index.html", false},
      {"http://harumona.localhost/frame.html", "https://app.corvexa.jp/", true},
      {"http://HARUMONA.localhost:80/x", "https://app.corvexa.jp/", true},  // the same origin, spelled otherwise
      {"http://harumona.localhost/", "about:blank", true},
      {"http://harumona.localhost/", "", true},
      {"https://harumona.localhost/", "https://app.corvexa.jp/", false},  // another origin: the network's
      {"https://other.example/embed", "http://harumona.localhost/index.html", false},
      {"https://other.example/embed", "https://app.corvexa.jp/", false},
      {"file:///C:/windows/win.ini", "http://harumona.localhost/index.html", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pw::is_refused_frame_navigation(c.uri, c.top, local), c.refused) << c.uri << " in " << c.top;
  }
}

// local_path_of gives a path only when the address's origin equals the given one, so another port,
// https, or a host that merely starts with the local name gives nullopt. Within the origin, an
// empty path becomes "/", query and fragment are dropped, dot segments are resolved and percent
// escapes are decoded to raw bytes.
TEST(LocalPath, OnlyAddressesOnTheLocalOriginHaveOne) {
  const std::string origin = pw::local_origin(false);
  EXPECT_EQ(origin, "http://harumona.localhost");
  EXPECT_EQ(pw::local_origin(true), "https://harumona.localhost");
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"http://harumona.localhost/index.html", "/index.html"},
      {"http://harumona.localhost", "/"},
      {"http://harumona.localhost/?q=1#f", "/"},
      {"http://HARUMONA.localhost/a/b.js?v=2", "/a/b.js"},
      {"http://harumona.localhost/a/../index.html", "/index.html"},
      {"http://harumona.localhost/%E3%83%8F.html", "/\xE3\x83\x8F.html"},
      {"http://harumona.localhost:80/x", "/x"},
      {"http://harumona.localhost:8080/x", std::nullopt},
      {"https://harumona.localhost/x", std::nullopt},
      {"http://harumona.localhost.evil.test/x", std::nullopt},
      {"http://evil.test/harumona.localhost/x", std::nullopt},
      {"about:blank", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pw::local_path_of(c.uri, origin), c.path) << c.uri;
}

// A relative address, with or without a leading slash, is joined to the origin. An address that
// already has a scheme comes back unchanged.
TEST(WindowUrl, RelativeAddressesAreUnderTheLocalOrigin) {
  const std::string origin = "http://harumona.localhost";
  EXPECT_EQ(pw::absolute_window_url("index.html", origin), "http://harumona.localhost/index.html");
  EXPECT_EQ(pw::absolute_window_url("/", origin), "http://harumona.localhost/");
  EXPECT_EQ(pw::absolute_window_url("about:blank", origin), "about:blank");
  EXPECT_EQ(pw::absolute_window_url("https://app.corvexa.jp/", origin), "https://app.corvexa.jp/");
}

}  // namespace
