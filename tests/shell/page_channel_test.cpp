// The page-command channel: the access decision first, then the core's
// and the facilities' commands, then the application's handler.
#include <gtest/gtest.h>

#include "shell/app.hpp"
#include "shell/deep_link.hpp"
#include "shell/opener.hpp"
#include "test_app.hpp"

namespace shell {
namespace {

using shell::testing::HeadlessBackend;
using Kind = HeadlessBackend::Request::Kind;

// The local origin is the default caller of call(); it holds grants the remote origin lacks, such
// as plugin:app and plugin:opener commands.
constexpr const char* kLocal = "harumona-app://localhost";
// The remote service origin may use the application's own commands (echo reaches the handler) but
// is refused the app-information and opener commands.
constexpr const char* kRemote = "https://app.corvexa.jp";

// Each test gets a test app that has already gone through one full run, with a handler that counts
// calls and keeps the last payload; start can be called again with other backend options.
class PageChannel : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }

  // Posts an exit request as a task and runs the app to completion before any test call, requiring
  // exit code 0; a second call replaces t with a new app.
  void start(HeadlessBackend::Options options) {
    Builder b = testing::builder_with_facilities();
    // The handler resolves only "echo"; returning nullopt for any other command makes the channel
    // answer "Command … not found", as get_idle_tim shows.
    b.invoke_handler([this](const Invoke& inv) -> std::optional<CallResult> {
      ++handler_calls;
      last_payload = inv.call.payload;
      if (inv.call.command == "echo") return CallResult::resolve("\"echoed\"");
      return std::nullopt;
    });
    t = testing::build_test_app(std::move(b), {"prog"}, std::move(options));
    t->backend->post_task([this] { t->app.backend().request_exit(0); });
    ASSERT_EQ(t->app.run_return(), 0);
  }

  // Sends one command as the page at the given origin, the local one by default, and returns the
  // channel's result.
  CallResult call(const char* command, const char* payload = "", const char* origin = kLocal) {
    return t->backend->call(command, payload, origin);
  }

  static CallResult resolved(std::string json) { return CallResult::resolve(std::move(json)); }
  static CallResult rejected(std::string message) { return CallResult::reject(message); }

  // handler_calls and last_payload are not reset when start rebuilds t.
  std::unique_ptr<testing::TestApp> t;
  int handler_calls = 0;
  std::string last_payload;
};


// The access decision refuses before any handler runs: an unknown origin, the remote origin asking
// for local-only commands, and a local call with the extra "second" argument all reject; no
// handler call and no open request follow.
TEST_F(PageChannel, RefusalComesBeforeAnyHandler) {
  EXPECT_EQ(call("echo", "", "https://evil.test"), rejected("Command echo not allowed by ACL"));
  EXPECT_EQ(call("plugin:app|version", "", kRemote), rejected("Command plugin:app|version not allowed by ACL"));
  EXPECT_EQ(call("plugin:opener|open_url", R"({"url":"https://x.test"})", kRemote),
            rejected("Command plugin:opener|open_url not allowed by ACL"));
  EXPECT_EQ(t->backend->call("echo", "", kLocal, "second"), rejected("Command echo not allowed by ACL"));
  EXPECT_EQ(handler_calls, 0);
  EXPECT_TRUE(t->backend->requests(Kind::kOpen).empty());
}

// The payload reaches the handler as raw text, even invalid JSON; a command the handler declines
// still counts as a call, hence 2, and then answers "not found".
TEST_F(PageChannel, OwnCommandsGoToTheHandlerWithThePayloadUntouched) {
  EXPECT_EQ(call("echo", "{not json", kRemote), resolved("\"echoed\""));
  EXPECT_EQ(last_payload, "{not json");
  EXPECT_EQ(call("get_idle_tim", "", kRemote), rejected("Command get_idle_tim not found"));
  EXPECT_EQ(handler_calls, 2);
}

// Commands the access rules grant but no facility implements, and an unknown facility, answer "not
// found" without ever reaching the application's handler.
TEST_F(PageChannel, GrantedButUnimplementedAndUnknownFacilities) {
  EXPECT_EQ(call("plugin:window|scale_factor"), rejected("Command plugin:window|scale_factor not found"));
  EXPECT_EQ(call("plugin:opener|reveal_item_in_dir", R"({"path":"/"})"),
            rejected("Command plugin:opener|reveal_item_in_dir not found"));
  EXPECT_EQ(call("plugin:menu|new"), rejected("Command plugin:menu|new not found"));
  EXPECT_EQ(handler_calls, 0) << "shell commands never reach the application's handler";
}

// Shell commands parse their JSON arguments; a truncated object rejects with a message naming the
// command.
TEST_F(PageChannel, MalformedArgumentsOfShellCommandsAreRejected) {
  const auto r = call("plugin:event|emit", "{\"event\":");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.json.find("invalid args for command plugin:event|emit"), std::string::npos) << r.json;
}

// Resolved values are JSON text, so strings come quoted and a missing bundle type is null; asking
// for the title of an unknown window label rejects naming that label.
TEST_F(PageChannel, AppAndWindowInformation) {
  EXPECT_EQ(call("plugin:app|version"), resolved("\"0.1.0\""));
  EXPECT_EQ(call("plugin:app|name"), resolved("\"ハルモナAIエージェント\""));
  EXPECT_EQ(call("plugin:app|identifier"), resolved("\"jp.corvexa.desktop\""));
  EXPECT_EQ(call("plugin:app|bundle_type"), resolved("null"));
  EXPECT_EQ(call("plugin:app|shell_version"), resolved("\"0.1.0\""));
  EXPECT_EQ(call("plugin:window|title"), resolved("\"ハルモナAIエージェント\""));
  EXPECT_EQ(call("plugin:window|title", R"({"label":"nope"})"), rejected("window not found: nope"));
}

// One emit reaches both kinds of listener: the application's listener gets the payload text, and
// the page listener gets a kDeliverEvent request to main carrying handler 42 as "event" and the id
// that listen returned.
TEST_F(PageChannel, PageListenersReceiveEventsThroughTheirCallback) {
  const auto id = call("plugin:event|listen", R"({"event":"ping","target":{"kind":"Any"},"handler":42})");
  ASSERT_TRUE(id.ok) << id.json;
  std::vector<Event> native;
  t->app.listen("ping", [&](const Event& e) { native.push_back(e); });

  // The payload object is handed to native listeners as its own JSON text, unchanged.
  EXPECT_EQ(call("plugin:event|emit", R"({"event":"ping","payload":{"a":[1,"two"]}})"), resolved("null"));
  ASSERT_EQ(native.size(), 1u);
  EXPECT_EQ(native[0].payload, R"({"a":[1,"two"]})");
  const auto evals = t->backend->requests(Kind::kDeliverEvent);
  ASSERT_EQ(evals.size(), 1u);
  EXPECT_EQ(evals[0].target, "main");
  // A message on the page channel, not a script: what the listener does is
  // not the user's act.
  EXPECT_EQ(evals[0].value, "{\"event\":42,\"data\":{\"event\":\"ping\",\"id\":" + id.json +
                                ",\"payload\":{\"a\":[1,\"two\"]}}}");

  // emit_to a window the page listener is not on: the Any listener still
  // hears it, the application-level one does not.
  EXPECT_EQ(call("plugin:event|emit_to", R"({"target":{"kind":"Window","label":"main"},"event":"ping"})"),
            resolved("null"));
  EXPECT_EQ(native.size(), 1u);
  EXPECT_EQ(t->backend->requests(Kind::kDeliverEvent).size(), 2u);

  // unlisten takes the id that listen returned as eventId; after it an emit from the application
  // queues no further delivery, so the count stays at 2.
  EXPECT_EQ(call("plugin:event|unlisten", (R"({"event":"ping","eventId":)" + id.json + "}").c_str()),
            resolved("null"));
  t->app.emit("ping", "1");
  EXPECT_EQ(t->backend->requests(Kind::kDeliverEvent).size(), 2u);
}

// Each argument is refused: a handler that is text, fractional, negative or 4294967296, an event
// name with a space, no event, or an unknown target kind. Afterwards no listener for "ping" is
// left behind.
TEST_F(PageChannel, ListenArgumentsThatWouldReachPageScriptAreChecked) {
  for (const char* bad : {R"({"event":"ping","handler":"1);alert(1"})", R"({"event":"ping","handler":1.5})",
                          R"({"event":"ping","handler":-1})", R"({"event":"ping","handler":4294967296})",
                          R"({"event":"pi ng","handler":1})", R"({"handler":1})",
                          R"({"event":"ping","handler":1,"target":{"kind":"Nope"}})"}) {
    EXPECT_FALSE(call("plugin:event|listen", bad).ok) << bad;
  }
  EXPECT_EQ(t->app.listener_count("ping"), 0u);
}

// Listeners from both plugin:event|listen and plugin:app|register_listener are dropped when the
// main window's document is reset.
TEST_F(PageChannel, ANewDocumentDropsItsListeners) {
  ASSERT_TRUE(call("plugin:event|listen", R"({"event":"ping","handler":1})").ok);
  ASSERT_TRUE(call("plugin:app|register_listener", R"({"event":"ping","handler":2})").ok);
  EXPECT_EQ(t->app.listener_count("ping"), 2u);
  t->backend->host()->on_document_reset("main");
  EXPECT_EQ(t->app.listener_count("ping"), 0u);
}

TEST_F(PageChannel, CurrentDeepLinkIsNullWithoutOne) {
  EXPECT_EQ(call("plugin:deep-link|get_current"), resolved("null"));
}

// Each allowed URL must resolve null and add exactly one kOpen request holding its normalised
// form; each refused one rejects quoting the raw input and adds none. Every call also sends a
// "with" argument, which never changes what is opened.
TEST_F(PageChannel, OpenerOpensOnlyTheAllowedSchemesNormalised) {
  struct Case {
    const char* url;
    const char* opened;  // nullptr: refused
  };
  const Case cases[] = {
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"tel:+81-3-1234-5678", "tel:+81-3-1234-5678"},
      {"https://example.com/a?b#c", "https://example.com/a?b#c"},
      {"http://example.com", "http://example.com/"},
      {"HTTPS://EXAMPLE.com", "https://example.com/"},
      {"  https://example.com/\t", "https://example.com/"},
      {"file:///etc/passwd", nullptr},
      {"javascript:alert(1)", nullptr},
      {"smb://host/share", nullptr},
      {"harumona://auth/callback", nullptr},
      {"/relative", nullptr},
      {"", nullptr},
  };
  std::size_t opened = 0;
  for (const auto& c : cases) {
    // base::json::quote makes the URL a JSON string, so the leading spaces and the tab reach the
    // opener intact and are trimmed there.
    const std::string payload = "{\"url\":" + base::json::quote(c.url) + ",\"with\":\"/bin/sh\"}";
    const auto r = call("plugin:opener|open_url", payload.c_str());
    if (c.opened) {
      EXPECT_EQ(r, resolved("null")) << c.url;
      const auto opens = t->backend->requests(Kind::kOpen);
      // opened counts successful opens so far, so each allowed case must grow the total by exactly
      // one.
      ASSERT_EQ(opens.size(), ++opened) << c.url;
      EXPECT_EQ(opens.back().value, c.opened);
    } else {
      EXPECT_EQ(r, rejected(std::string("Not allowed to open url ") + c.url));
      EXPECT_EQ(t->backend->requests(Kind::kOpen).size(), opened) << c.url;
    }
  }
  // A url that is not a string fails as a malformed argument, not as a refused URL.
  EXPECT_FALSE(call("plugin:opener|open_url", R"({"url":5})").ok);
}

// Restarts with a backend whose open fails; the opener passes that failure text back as the
// rejection.
TEST_F(PageChannel, OpenerReportsTheHandlersFailure) {
  HeadlessBackend::Options o;
  o.open_error = "no handler for mailto";
  start(o);
  EXPECT_EQ(call("plugin:opener|open_url", R"({"url":"mailto:a@b.c"})"), rejected("no handler for mailto"));
}

// Only the opener facility is installed here: it adds one init script when interception is asked
// for and none otherwise. The script is the interception call built for the app's local origin,
// which appears in it as a quoted argument.
TEST(Opener, PlacesTheInterceptionScriptOnlyWhenAsked) {
  for (bool intercept : {true, false}) {
    Builder b;
    b.facility(opener::make_facility(intercept));
    auto t = testing::build_test_app(std::move(b));
    const auto scripts = t->backend->init_scripts();
    ASSERT_EQ(scripts.size(), intercept ? 1u : 0u);
    if (intercept) {
      EXPECT_EQ(scripts[0], opener::link_interception_call(t->app.local_origin()));
      EXPECT_NE(scripts[0].find(R"(("harumona-app://localhost");)"), std::string::npos);
      EXPECT_NE(scripts[0].find("plugin:opener|open_url"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace shell
