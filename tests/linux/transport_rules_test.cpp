// The toolkit-free rules of the Linux backend: the transport's addresses and
// answers, the navigation filter, X11 text decoding, desktop-entry matching.
#include <gtest/gtest.h>

#include <map>

#include "platform/linux/desktop_match.hpp"
#include "platform/linux/ipc_protocol.hpp"
#include "platform/linux/navigation_policy.hpp"
#include "platform/linux/x11_text.hpp"

namespace platform::linux_ {
namespace {

std::string header(const HttpAnswer& a, const std::string& name) {
  for (const auto& [k, v] : a.headers) {
    if (k == name) return v;
  }
  return "<absent>";
}

TEST(IpcAddress, CommandIsTheDecodedSingleSegment) {
  struct Case {
    const char* uri;
    const char* command;  // nullptr: refused
  };
  const Case cases[] = {
      {"harumona-ipc://localhost/get_idle_time", "get_idle_time"},
      {"harumona-ipc://localhost/plugin%3Aevent%7Clisten", "plugin:event|listen"},
      {"harumona-ipc://localhost/a%2Fb", "a/b"},
      {"harumona-ipc://localhost/get_idle_time?x=1", "get_idle_time"},
      {"harumona-ipc://localhost/%E3%83%8F", "\xE3\x83\x8F"},
      {"harumona-ipc://localhost/%FF", "\xEF\xBF\xBD"},  // invalid UTF-8 repaired
      {"harumona-ipc://localhost/%zz%4", "%zz%4"},       // malformed escapes kept
      {"harumona-ipc://localhost/", nullptr},
      {"harumona-ipc://localhost/a/b", nullptr},
      {"harumona-ipc://evil/get_idle_time", nullptr},
      {"harumona-app://localhost/get_idle_time", nullptr},
      {"https://localhost/get_idle_time", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = command_from_ipc_uri(c.uri);
    if (c.command == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.uri;
    } else {
      ASSERT_TRUE(got.has_value()) << c.uri;
      EXPECT_EQ(*got, c.command) << c.uri;
    }
  }
}

TEST(IpcAnswer, AdmitsExactlyTheCallingOriginToReadIt) {
  for (const char* origin : {"https://app.corvexa.jp", "http://127.0.0.1:8080", "null"}) {
    const auto a = answer_call(shell::CallResult::resolve("42"), origin);
    EXPECT_EQ(a.status, kStatusResolve);
    EXPECT_EQ(a.body, "42");
    EXPECT_EQ(header(a, "Access-Control-Allow-Origin"), origin);
    EXPECT_EQ(header(a, "Vary"), "Origin");
  }
  const auto rejected = answer_call(shell::CallResult::reject_json("\"Command x not found\""), "null");
  EXPECT_EQ(rejected.status, kStatusReject);
  EXPECT_EQ(rejected.body, "\"Command x not found\"");

  const auto pre = answer_preflight("https://a.example");
  EXPECT_EQ(header(pre, "Access-Control-Allow-Origin"), "https://a.example");
  EXPECT_EQ(header(pre, "Access-Control-Allow-Methods"), "POST");

  // A refused request carries no CORS grant, so the page cannot read it.
  EXPECT_EQ(header(answer_refused(403, "Forbidden"), "Access-Control-Allow-Origin"), "<absent>");
}

TEST(NavigationPolicy, BlocksLocalFilesOnly) {
  const std::map<std::string, bool> cases{
      {"file:///home/u/report.pdf", true}, {"FILE:///etc/passwd", true}, {"file:relative", true},
      {"https://app.corvexa.jp/", false},  {"about:blank", false},       {"harumona-app://localhost/", false},
      {"data:text/html,x", false},         {"filex:///a", false},        {"/file:", false},
  };
  for (const auto& [uri, blocked] : cases) EXPECT_EQ(is_blocked_navigation(uri), blocked) << uri;
}

TEST(NavigationPolicy, RelativeWindowAddressesAreLocal) {
  EXPECT_EQ(absolute_window_url("index.html"), "harumona-app://localhost/index.html");
  EXPECT_EQ(absolute_window_url("/"), "harumona-app://localhost/");
  EXPECT_EQ(absolute_window_url(""), "harumona-app://localhost/");
  EXPECT_EQ(absolute_window_url("https://app.corvexa.jp"), "https://app.corvexa.jp");
  EXPECT_EQ(absolute_window_url("about:blank"), "about:blank");
}

TEST(X11Text, DecodesByPropertyType) {
  EXPECT_EQ(property_text("caf\xE9", PropertyEncoding::latin1), "caf\xC3\xA9");
  EXPECT_EQ(property_text("caf\xC3\xA9", PropertyEncoding::utf8), "caf\xC3\xA9");
  EXPECT_EQ(property_text("bad\xC3", PropertyEncoding::utf8), "bad\xEF\xBF\xBD");
  EXPECT_EQ(property_text("bad\xFF", PropertyEncoding::other), "bad\xEF\xBF\xBD");
  EXPECT_EQ(property_text(std::string_view("title\0junk", 10), PropertyEncoding::utf8), "title");
  EXPECT_EQ(property_text("", PropertyEncoding::latin1), "");
}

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

TEST_F(DesktopMatch, StartupWmClassWinsOverTheFileId) {
  EXPECT_EQ(name_for({"xterm", "XTerm", "/usr/bin/xterm"}), "Impostor");
  EXPECT_EQ(name_for({"Navigator", "firefox-esr", ""}), "Firefox ESR");
}

TEST_F(DesktopMatch, FileIdMatchesTheClassInLowerCase) {
  EXPECT_EQ(name_for({"org.example.editor", "Org.example.Editor", ""}), "Editor");
  entries.pop_back();  // without the impostor, the id decides
  EXPECT_EQ(name_for({"xterm", "XTerm", ""}), "XTerm");
}

TEST_F(DesktopMatch, ExecutableIsTheLastResort) {
  EXPECT_EQ(name_for({"", "", "/opt/editor/bin/editor"}), "Editor");
  EXPECT_EQ(name_for({"xclock", "XClock", "/usr/bin/xclock"}), "Clock");
  EXPECT_EQ(name_for({"unknown", "Unknown", "/usr/bin/unknown"}), "<none>");
  EXPECT_EQ(name_for({"", "", ""}), "<none>");
}

}  // namespace
}  // namespace platform::linux_
