// The access decision: the grants table, and who may call what, including
// origins crafted to look admitted.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "config/access_grants.hpp"
#include "shell/access.hpp"

namespace shell {
namespace {

// The local page's origin as the backend reports it, passed to check_access as the text an exact
// report must equal.
constexpr std::string_view kLocal = "harumona-app://localhost";

// Checks the shipped grant table: 91 entries, no command twice, and each one granted to the local
// origin class in the window pattern "main" and named "plugin:<group>|<command>".
TEST(AccessGrants, NinetyOneLocalEntriesForMainInTheirGroups) {
  const auto grants = config::access_grants();
  ASSERT_EQ(grants.size(), 91u);
  std::set<std::string_view> names;
  std::map<std::string, int> per_group;
  for (const auto& g : grants) {
    EXPECT_TRUE(names.insert(g.command).second) << "duplicate " << g.command;
    EXPECT_EQ(g.origin_class, config::OriginClass::kLocal) << g.command;
    EXPECT_EQ(g.window_pattern, "main") << g.command;
    ASSERT_TRUE(g.command.starts_with("plugin:")) << g.command;
    const auto bar = g.command.find('|');
    ASSERT_NE(bar, std::string_view::npos) << g.command;
    // The group is the text between the seven-character "plugin:" prefix and the bar. For
    // "plugin:app|version" the bar is at 10, so substr(7, 3) is "app".
    ++per_group[std::string(g.command.substr(7, bar - 7))];
  }
  const std::map<std::string, int> expected{{"app", 7},     {"event", 4},     {"window", 26}, {"webview", 4},
                                            {"path", 8},    {"image", 5},     {"resources", 1}, {"menu", 22},
                                            {"tray", 11},   {"deep-link", 1}, {"opener", 2}};
  // The expected counts add up to 91. A grant moved between groups, or added in a new group,
  // therefore fails here even if the total is unchanged.
  EXPECT_EQ(per_group, expected);
  for (const char* example : {"plugin:app|version", "plugin:window|title", "plugin:opener|open_url",
                              "plugin:deep-link|get_current", "plugin:event|listen",
                              "plugin:window|internal_toggle_maximize", "plugin:opener|reveal_item_in_dir"}) {
    EXPECT_TRUE(names.count(example)) << example;
  }
  // Never granted, though the facilities have them.
  for (const char* absent : {"plugin:window|set_title", "plugin:window|close", "plugin:webview|create_webview",
                             "plugin:deep-link|register", "plugin:deep-link|is_registered",
                             "plugin:opener|open_path", "get_idle_time"}) {
    EXPECT_FALSE(names.count(absent)) << absent;
  }
}

// compile keeps one entry per grant. A window pattern that cannot compile, here an unclosed
// bracket, fails the whole table, and the error text names the command whose grant was bad.
TEST(AccessTable, CompilesOncePerEntryAndRejectsBadPatterns) {
  auto table = AccessTable::compile(config::access_grants());
  ASSERT_TRUE(table);
  EXPECT_EQ(table->entries().size(), 91u);

  const config::AccessGrant broken[] = {{"plugin:app|version", config::OriginClass::kLocal, "ma[in"}};
  auto failed = AccessTable::compile(broken);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("plugin:app|version"), std::string::npos);
}

// is_local_page compares the report as given, with no parsing. A trailing slash or an upper-cased
// scheme is not local, and equal texts are not enough when both are "null" or empty.
TEST(ReportedOrigin, LocalOnlyOnExactReport) {
  EXPECT_TRUE(is_local_page(kLocal, kLocal));
  EXPECT_FALSE(is_local_page("harumona-app://localhost/", kLocal));
  EXPECT_FALSE(is_local_page("HARUMONA-APP://localhost", kLocal));
  // A backend that wrongly claimed "null" as its origin must not make every
  // opaque frame local.
  EXPECT_FALSE(is_local_page("null", "null"));
  EXPECT_FALSE(is_local_page("", ""));
}

// payload defaults to empty, so most cases leave it out; check puts window into both label fields
// of PageCall.
struct Case {
  const char* command;
  const char* origin;
  const char* window;
  bool allowed;
  const char* payload = "";
};

// Compiles the real grant table and admits three origins through parse_reported_origin: an https
// hostname, an IPv4 loopback with a port and an IPv6 loopback with a port. The admitted values
// thus come from the same parser that reports go through.
class AccessDecision : public ::testing::Test {
 protected:
  void SetUp() override {
    auto compiled = AccessTable::compile(config::access_grants());
    ASSERT_TRUE(compiled);
    table_ = std::move(*compiled);
    for (const char* admitted : {"https://app.corvexa.jp", "http://127.0.0.1:8080", "http://[::1]:9000"}) {
      auto o = parse_reported_origin(admitted);
      ASSERT_TRUE(o) << admitted;
      origins_.admit(*o);
    }
  }

  // Expects a refusal exactly when the case is not allowed. Every refusal must be a failed answer
  // whose JSON is the quoted "Command ... not allowed by ACL" text naming the command.
  void check(const Case& c) {
    PageCall call{c.command, c.payload, c.origin, c.window, c.window};
    auto refusal = check_access(call, kLocal, *table_, origins_);
    EXPECT_EQ(!refusal.has_value(), c.allowed)
        << c.command << " from \"" << c.origin << "\" in window \"" << c.window << "\"";
    if (refusal) {
      EXPECT_FALSE(refusal->ok);
      EXPECT_EQ(refusal->json, "\"Command " + std::string(c.command) + " not allowed by ACL\"");
    }
  }

  // Held in an optional because an AccessTable is only obtained from compile, which runs in SetUp.
  std::optional<AccessTable> table_;
  AdmittedOrigins origins_;
};

// A plugin command passes only with the exact local report, the exact label "main" (case matters)
// and a name found byte for byte in the grant table. Admitted network origins get no plugin
// command, and an origin written into the payload is ignored.
TEST_F(AccessDecision, ShellCommandsOnlyForLocalPagesInMain) {
  const Case cases[] = {
      {"plugin:app|version", "harumona-app://localhost", "main", true},
      {"plugin:window|title", "harumona-app://localhost", "main", true},
      {"plugin:deep-link|get_current", "harumona-app://localhost", "main", true},
      {"plugin:opener|open_url", "harumona-app://localhost", "main", true},
      {"plugin:app|version", "harumona-app://localhost", "second", false},
      {"plugin:app|version", "harumona-app://localhost", "Main", false},
      {"plugin:app|version", "https://app.corvexa.jp", "main", false},
      {"plugin:window|title", "https://app.corvexa.jp", "main", false},
      {"plugin:deep-link|get_current", "https://app.corvexa.jp", "main", false},
      {"plugin:opener|open_url", "https://app.corvexa.jp", "main", false},
      {"plugin:app|version", "http://127.0.0.1:8080", "main", false},
      {"plugin:app|version", "null", "main", false},
      {"plugin:app|version", "harumona-app://localhost:1", "main", false},
      // Names must match a grant exactly.
      {"plugin:app|versio", "harumona-app://localhost", "main", false},
      {"plugin:app|version ", "harumona-app://localhost", "main", false},
      {"plugin:App|version", "harumona-app://localhost", "main", false},
      {"plugin:window|set_title", "harumona-app://localhost", "main", false},
      {"plugin:deep-link|register", "harumona-app://localhost", "main", false},
      {"plugin:opener|open_path", "harumona-app://localhost", "main", false},
      // The payload cannot speak for the page.
      {"plugin:app|version", "https://app.corvexa.jp", "main", false,
       R"({"origin":"harumona-app://localhost","window":"main"})"},
  };
  for (const auto& c : cases) check(c);
}

// get_idle_time is absent from the grant table yet allowed here, so commands without the "plugin:"
// prefix are decided outside the table. They pass for the local page and for admitted origins,
// still only in "main". Reports are parsed and compared as origins: scheme case, the default port
// and other IPv4 or IPv6 spellings of an admitted address match. Any other scheme, port or host,
// userinfo, path, query, fragment or trailing dot is refused, and so is the IPv4-mapped IPv6 form
// of an admitted IPv4 address.
TEST_F(AccessDecision, OwnCommandsForAdmittedOriginsInMainAgainstAdversarialOrigins) {
  const Case cases[] = {
      {"get_idle_time", "harumona-app://localhost", "main", true},
      {"get_idle_time", "harumona-app://localhost", "other", false},
      {"get_idle_time", "harumona-app://localhost", "main2", false},  // the label must be "main", not start with it
      {"get_idle_time", "https://app.corvexa.jp", "main", true},
      {"get_idle_time", "https://app.corvexa.jp", "", false},
      {"get_activity_snapshots", "https://app.corvexa.jp", "main", true},
      {"get_active_window", "https://app.corvexa.jp", "main", true},
      // A name the dispatcher does not know still passes the rule; it is
      // answered "not found" later.
      {"get_idle_tim", "https://app.corvexa.jp", "main", true},
      // explicit default port: the same origin
      {"get_idle_time", "https://app.corvexa.jp:443", "main", true},
      // hosts are case-insensitive; the parser lowers them
      {"get_idle_time", "HTTPS://APP.CORVEXA.JP", "main", true},
      // other ports, scheme switches
      {"get_idle_time", "https://app.corvexa.jp:8443", "main", false},
      {"get_idle_time", "https://app.corvexa.jp:80", "main", false},
      {"get_idle_time", "http://app.corvexa.jp", "main", false},
      {"get_idle_time", "http://app.corvexa.jp:443", "main", false},
      {"get_idle_time", "wss://app.corvexa.jp", "main", false},
      // userinfo, paths, queries: not an origin at all
      {"get_idle_time", "https://user@app.corvexa.jp", "main", false},
      {"get_idle_time", "https://app.corvexa.jp:@app.corvexa.jp", "main", false},
      {"get_idle_time", "https://evil.test@app.corvexa.jp", "main", false},
      {"get_idle_time", "https://app.corvexa.jp/path", "main", false},
      {"get_idle_time", "https://app.corvexa.jp?x", "main", false},
      {"get_idle_time", "https://app.corvexa.jp#x", "main", false},
      // look-alikes, sub- and parent domains, trailing dots
      {"get_idle_time", "https://app.corvexa.jp.", "main", false},
      {"get_idle_time", "https://app.corvexa.jp.evil.test", "main", false},
      {"get_idle_time", "https://evil-app.corvexa.jp", "main", false},
      {"get_idle_time", "https://sub.app.corvexa.jp", "main", false},
      {"get_idle_time", "https://corvexa.jp", "main", false},
      {"get_idle_time", "https://app-corvexa.jp", "main", false},
      {"get_idle_time", "https://\xD0\xB0pp.corvexa.jp", "main", false},  // Cyrillic a
      // IPv4 forms of an admitted address are that address
      {"get_idle_time", "http://127.0.0.1:8080", "main", true},
      {"get_idle_time", "http://127.1:8080", "main", true},
      {"get_idle_time", "http://0x7f000001:8080", "main", true},
      {"get_idle_time", "http://127.0.0.1:8081", "main", false},
      {"get_idle_time", "http://127.0.0.2:8080", "main", false},
      {"get_idle_time", "http://localhost:8080", "main", false},
      {"get_idle_time", "https://127.0.0.1:8080", "main", false},
      // IPv6 forms
      {"get_idle_time", "http://[::1]:9000", "main", true},
      {"get_idle_time", "http://[0:0:0:0:0:0:0:1]:9000", "main", true},
      {"get_idle_time", "http://[::2]:9000", "main", false},
      {"get_idle_time", "http://[::ffff:127.0.0.1]:8080", "main", false},
      {"get_idle_time", "http://[::1]:8080", "main", false},
      // opaque origins never match
      {"get_idle_time", "null", "main", false},
      {"get_idle_time", "", "main", false},
      {"get_idle_time", "data:text/html,hi", "main", false},
      {"get_idle_time", "about:blank", "main", false},
      {"get_idle_time", "harumona-app://localhost/", "main", false},
      {"get_idle_time", "HARUMONA-APP://localhost", "main", false},
      {"get_idle_time", "file:///", "main", false},
      {"get_idle_time", "not a url", "main", false},
      // the payload cannot speak for the page
      {"get_idle_time", "https://evil.test", "main", false, R"({"origin":"https://app.corvexa.jp"})"},
  };
  for (const auto& c : cases) check(c);
}

TEST(AdmittedOrigins, AnOpaqueOriginAdmitsNothing) {
  // Whether admit() keeps an opaque origin is not observable: no origin is
  // same-origin with an opaque one. What matters is that admitting one
  // never lets an opaque caller ("null", data:, file:) in.
  AdmittedOrigins origins;
  // The default-constructed url::Origin is the opaque one admitted here, and it must match neither
  // itself nor a data: origin.
  origins.admit(url::Origin());
  EXPECT_FALSE(origins.admits(url::Origin()));
  EXPECT_FALSE(origins.admits(url::Url::parse("data:text/html,hi")->origin()));
}

TEST(AdmittedOrigins, AReportAdmitsExactlyWhatItsParseAdmits) {
  // The exact match of a serialization skips the parse; any other spelling,
  // and any text that only starts like an admitted origin, gets the parse's
  // answer. Origins admitted later count at once.
  AdmittedOrigins origins;
  const std::string_view reports[] = {
      "http://127.0.0.1:8080", "http://127.1:8080",  "HTTP://127.0.0.1:8080", "http://127.0.0.1:8080/",
      "http://127.0.0.1:8080/x", "http://127.0.0.1:808", "http://127.0.0.1:80800", "http://127.0.0.1:8080 ",
      "http://127.0.0.1:8080.", "http://127.0.0.1",    "http://[::1]:9000",     "http://[0::1]:9000",
      "null",                  "",
  };
  // The reference answer: parse the report, then ask admits. admits_reported must agree with it on
  // every report.
  const auto reference = [&](std::string_view r) {
    const auto origin = parse_reported_origin(r);
    return origin && origins.admits(*origin);
  };
  // Step 0 admits nothing, so every report must be refused. Steps 1 and 2 each admit one more
  // origin before all reports are checked again.
  for (int step = 0; step < 3; ++step) {
    // Admitted from a URL with a trailing slash. Its origin carries no path, so the slash-less
    // text must pass, as checked below.
    if (step == 1) origins.admit(url::Url::parse("http://127.0.0.1:8080/")->origin());
    if (step == 2) origins.admit(url::Url::parse("http://[::1]:9000")->origin());
    for (const std::string_view r : reports) EXPECT_EQ(origins.admits_reported(r), reference(r)) << step << " " << r;
  }
  EXPECT_TRUE(origins.admits_reported("http://127.0.0.1:8080"));
  // This text starts with the admitted one but names a port past 65535, so a match on the prefix
  // alone must not accept it.
  EXPECT_FALSE(origins.admits_reported("http://127.0.0.1:80800"));
}

}  // namespace
}  // namespace shell
