// The toolkit-free rules of the Linux backend: the page channel's messages,
// path decoding, the navigation filter, X11 text decoding, desktop-entry
// matching.
#include <gtest/gtest.h>

#include <map>

#include "platform/linux/probes/desktop_match.hpp"
#include "platform/linux/view/navigation_policy_gtk.hpp"
#include "platform/linux/page/page_channel_rules.hpp"
#include "url/url.hpp"
#include "platform/linux/probes/text_x11.hpp"

namespace platform::linux_ {
namespace {

// A bridge message is the sender's origin, a line break, then the request; only the first break
// splits, and text with no break is refused.
TEST(PageChannel, TheOriginEndsAtTheFirstLineBreak) {
  struct Case {
    std::string_view text;
    const char* origin;  // nullptr: refused
    const char* request;
  };
  using namespace std::string_view_literals;
  // An empty origin before the break is accepted as an empty string, and "null" passes through as
  // text; only a missing break refuses the message.
  const Case cases[] = {
      {"https://app.corvexa.jp\n{\"id\":1}"sv, "https://app.corvexa.jp", "{\"id\":1}"},
      {"null\n{}"sv, "null", "{}"},
      // A request holding line breaks (JSON text may) stays whole.
      {"http://127.0.0.1:8080\n{\"args\":\"\n\"}\n"sv, "http://127.0.0.1:8080", "{\"args\":\"\n\"}\n"},
      {"\n{}"sv, "", "{}"},
      {"https://app.corvexa.jp"sv, nullptr, nullptr},
      {""sv, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto got = split_bridge_message(c.text);
    // A nullptr origin in the table means split_bridge_message must return an empty optional.
    if (c.origin == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.text;
    } else {
      // ASSERT leaves the test here, so got is never dereferenced when it is empty.
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(got->origin, c.origin) << c.text;
      EXPECT_EQ(got->request, c.request) << c.text;
    }
  }
}

// A valid %XX escape becomes one byte, with hex digits in either case, and %2F becomes a slash
// like any other byte; a % followed by non-hex or too few characters is copied unchanged.
TEST(PercentDecode, DecodesEscapesAndKeepsMalformedOnes) {
  EXPECT_EQ(url::percent_decode("/a%20b"), "/a b");
  EXPECT_EQ(url::percent_decode("/%E3%83%8F"), "/\xE3\x83\x8F");
  EXPECT_EQ(url::percent_decode("/%zz%4"), "/%zz%4");
  EXPECT_EQ(url::percent_decode("%2F%2f"), "//");
}

// Only the file scheme is blocked, in any letter case and with or without slashes; a scheme that
// merely starts with "file", or "file:" later in the text, is allowed.
TEST(NavigationPolicy, BlocksLocalFilesOnly) {
  const std::map<std::string, bool> cases{
      {"file:///home/u/report.pdf", true}, {"FILE:///etc/passwd", true}, {"file:relative", true},
      {"https://app.corvexa.jp/", false},  {"about:blank", false},       {"harumona-app://localhost/", false},
      {"data:text/html,x", false},         {"filex:///a", false},        {"/file:", false},
  };
  for (const auto& [uri, blocked] : cases) EXPECT_EQ(is_blocked_navigation(uri), blocked) << uri;
}

// A value without a scheme becomes a path under the app's own local address, with an empty value
// or "/" giving its root; a value with a scheme is returned unchanged.
TEST(NavigationPolicy, RelativeWindowAddressesAreLocal) {
  EXPECT_EQ(absolute_window_url("index.html"), "harumona-app://localhost/index.html");
  EXPECT_EQ(absolute_window_url("/"), "harumona-app://localhost/");
  EXPECT_EQ(absolute_window_url(""), "harumona-app://localhost/");
  EXPECT_EQ(absolute_window_url("https://app.corvexa.jp"), "https://app.corvexa.jp");
  EXPECT_EQ(absolute_window_url("about:blank"), "about:blank");
}

// Latin-1 bytes are re-encoded as UTF-8 (0xE9 becomes C3 A9), valid UTF-8 is kept, a broken
// sequence or a byte like FF becomes U+FFFD (EF BF BD), and text stops at the first NUL.
TEST(X11Text, DecodesByPropertyType) {
  EXPECT_EQ(property_text("caf\xE9", PropertyEncoding::kLatin1), "caf\xC3\xA9");
  EXPECT_EQ(property_text("caf\xC3\xA9", PropertyEncoding::kUtf8), "caf\xC3\xA9");
  EXPECT_EQ(property_text("bad\xC3", PropertyEncoding::kUtf8), "bad\xEF\xBF\xBD");
  EXPECT_EQ(property_text("bad\xFF", PropertyEncoding::kOther), "bad\xEF\xBF\xBD");
  EXPECT_EQ(property_text(std::string_view("title\0junk", 10), PropertyEncoding::kUtf8), "title");
  EXPECT_EQ(property_text("", PropertyEncoding::kLatin1), "");
}

// WM_CLASS holds the instance then the class, each ending in NUL, and a value with one part gives
// an empty class; the exe link loses the " (deleted)" suffix Linux adds once the program file is
// gone.
TEST(X11Text, WmClassAndExeLink) {
  const auto both = parse_wm_class(std::string_view("xterm\0XTerm\0", 12));
  EXPECT_EQ(both.instance, "xterm");
  EXPECT_EQ(both.klass, "XTerm");
  const auto only = parse_wm_class("lonely");
  EXPECT_EQ(only.instance, "lonely");
  EXPECT_EQ(only.klass, "");
  EXPECT_EQ(clean_exe_link("/usr/bin/app (deleted)"), "/usr/bin/app");
  EXPECT_EQ(clean_exe_link("/usr/bin/app"), "/usr/bin/app");
}

// Each entry is an id, a display name, a StartupWMClass value and the programs it runs; the last
// one claims XTerm's class so that the class claim can be seen beating the id.
class DesktopMatch : public ::testing::Test {
 protected:
  std::vector<DesktopEntry> entries{
      {"org.example.Editor", "Editor", "", {"editor"}},
      {"xterm", "XTerm", "", {"xterm"}},
      {"firefox-esr", "Firefox ESR", "firefox-esr", {"/usr/lib/firefox-esr/firefox-esr"}},
      {"clock", "Clock", "", {"xclock", "/usr/bin/xclock"}},
      {"claims-xterm", "Impostor", "XTerm", {"other"}},
  };
  // Resolution without touching the file system: "editor" is a symlink to
  // /opt/editor/bin/editor, everything else resolves to /usr/bin/<name>.
  ProgramResolver resolve = [](const std::string& p) {
    if (p == "editor") return std::string("/opt/editor/bin/editor");
    return p.front() == '/' ? p : "/usr/bin/" + p;
  };
  std::string name_for(const WindowOwner& owner) {
    const auto i = match_desktop_entry(entries, owner, resolve);
    return i ? entries[*i].name : "<none>";
  }
};

// An owner is instance, class and executable; a StartupWMClass equal to the class wins over an id
// equal to the instance, and it still matches where the instance (Navigator) matches no entry.
TEST_F(DesktopMatch, StartupWmClassWinsOverTheFileId) {
  EXPECT_EQ(name_for({"xterm", "XTerm", "/usr/bin/xterm"}), "Impostor");
  EXPECT_EQ(name_for({"Navigator", "firefox-esr", ""}), "Firefox ESR");
}

// The id and the class are compared without regard to case: Org.example.Editor finds
// org.example.Editor.
TEST_F(DesktopMatch, FileIdMatchesTheClassInLowerCase) {
  EXPECT_EQ(name_for({"org.example.editor", "Org.example.Editor", ""}), "Editor");
  // Removing the last entry removes its XTerm claim, so the xterm id decides.
  entries.pop_back();  // without the impostor, the id decides
  EXPECT_EQ(name_for({"xterm", "XTerm", ""}), "XTerm");
}

// With no class or id match, the owner's executable is compared with each entry's resolved
// programs: "editor" resolves to /opt/editor/bin/editor, xclock matches by its full path, and an
// empty owner matches nothing.
TEST_F(DesktopMatch, ExecutableIsTheLastResort) {
  EXPECT_EQ(name_for({"", "", "/opt/editor/bin/editor"}), "Editor");
  EXPECT_EQ(name_for({"xclock", "XClock", "/usr/bin/xclock"}), "Clock");
  EXPECT_EQ(name_for({"unknown", "Unknown", "/usr/bin/unknown"}), "<none>");
  EXPECT_EQ(name_for({"", "", ""}), "<none>");
}

}  // namespace
}  // namespace platform::linux_
