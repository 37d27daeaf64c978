// The event bus: who receives an emission, and the life of listeners.
#include <gtest/gtest.h>

#include "shell/events.hpp"

namespace shell {
namespace {

using K = EventTarget::Kind;

// Each row is listener target, emitted target (std::nullopt meaning an emission to everyone) and
// the expected verdict. For example, a kWindow "main" listener hears a kAnyLabel "main" emission,
// but an app listener does not.
TEST(EventTargets, WhoReceivesWhat) {
  struct Case {
    EventTarget listener;
    std::optional<EventTarget> emitted;
    bool receives;
  };
  const EventTarget any = EventTarget::any(), app = EventTarget::app();
  const EventTarget main_window{K::kWindow, "main"}, other_window{K::kWindow, "other"};
  const EventTarget main_webview{K::kWebview, "main"}, any_main{K::kAnyLabel, "main"};
  const Case cases[] = {
      {app, std::nullopt, true},  // emit to all
      {app, any, true},
      {app, app, true},
      {app, main_window, false},
      {any, main_window, true},  // listening on any target hears everything
      {main_window, std::nullopt, true},
      {main_window, main_window, true},
      {main_window, other_window, false},
      {main_window, app, false},
      {main_window, main_webview, false},
      {main_window, any_main, true},
      {main_webview, any_main, true},
      {app, any_main, false},
      {any_main, main_webview, true},
      {any_main, other_window, false},
      {main_window, EventTarget{K::kAnyLabel, "other"}, false},
  };
  // The index is streamed into the failure message so a broken row can be found in the table.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(target_receives(cases[i].listener, cases[i].emitted), cases[i].receives) << "case " << i;
  }
}

// The kind must be spelled exactly as "Window" or "App", a window target needs a label, and an app
// target may omit it.
TEST(EventTargets, FromJson) {
  auto ok = EventTarget::from_json(*base::json::parse(R"({"kind":"Window","label":"main"})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (EventTarget{K::kWindow, "main"}));
  auto app = EventTarget::from_json(*base::json::parse(R"({"kind":"App"})"));
  ASSERT_TRUE(app);
  EXPECT_EQ(app->kind, K::kApp);
  // Rejected in turn: no kind, a window without a label, a kind in the wrong letter case, a kind
  // that is not a string, and JSON that is not an object.
  for (const char* bad : {R"({})", R"({"kind":"Window"})", R"({"kind":"window","label":"main"})",
                          R"({"kind":1})", R"("Any")"}) {
    EXPECT_FALSE(EventTarget::from_json(*base::json::parse(bad))) << bad;
  }
}

// Letters, digits and the characters -, /, : and _ are accepted, while the empty name, whitespace,
// quotes, a dot, non-ASCII bytes and control characters are rejected.
TEST(EventNames, Validation) {
  EXPECT_TRUE(is_valid_event_name("deep-link://new-url"));
  EXPECT_TRUE(is_valid_event_name("a_B:9/-"));
  for (const char* bad : {"", "a b", "a\"b", "a'b", "a.b", "\xE3\x81\x82", "a\nb"}) {
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
  }
}

// One delivery to a page listener, as the bus hands it to its sink: the web view label, the page's
// handler number and the JSON text.
struct Delivery {
  std::string webview;
  std::uint32_t handler;
  std::string json;
};

class Bus : public ::testing::Test {
 protected:
  std::vector<Delivery> page;
  // `page` is declared before `bus`, so members are constructed in that order and the vector
  // exists before the bus that captures `this` can push into it.
  EventBus bus{[this](const std::string& w, std::uint32_t h, std::string j) { page.push_back({w, h, std::move(j)}); }};
};

TEST_F(Bus, NativeAndPageListenersGetTheEventAndPayload) {
  std::vector<Event> native;
  // A native listener's Event carries the listener's own id, so one callback can serve several
  // registrations.
  const ListenerId n = bus.listen("e", EventTarget::app(), [&](const Event& e) { native.push_back(e); });
  const ListenerId p = bus.listen_page("e", EventTarget::any(), "main", 7);
  // This listener is on another name, so `native` must still hold exactly one event after the
  // emit.
  bus.listen("other", EventTarget::app(), [&](const Event& e) { native.push_back(e); });

  bus.emit("e", std::nullopt, R"(["x"])");
  ASSERT_EQ(native.size(), 1u);
  EXPECT_EQ(native[0].name, "e");
  EXPECT_EQ(native[0].id, n);
  EXPECT_EQ(native[0].payload, R"(["x"])");
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].webview, "main");
  EXPECT_EQ(page[0].handler, 7u);
  // The payload text is spliced in raw after the event name and the page listener's id; with an id
  // of 2 the text would be {"event":"e","id":2,"payload":["x"]}.
  EXPECT_EQ(page[0].json, R"({"event":"e","id":)" + std::to_string(p) + R"(,"payload":["x"]})");

  // An empty payload is delivered as the JSON literal null.
  bus.emit("e", std::nullopt, "");
  EXPECT_EQ(native.back().payload, "null");
}

TEST_F(Bus, ListenersMayChangeTheBusWhileBeingCalled) {
  int calls = 0;
  // The lambda captures `self` by reference, so it reads the id assigned by listen when it runs,
  // not this 0.
  ListenerId self = 0;
  self = bus.listen("e", EventTarget::app(), [&](const Event&) {
    ++calls;
    bus.unlisten(self);
    bus.emit("e", std::nullopt, "1");  // re-entrant emit must not deadlock
  });
  bus.emit("e", std::nullopt, "0");
  bus.emit("e", std::nullopt, "0");
  // The listener removed itself before its own nested emit, so neither that emit nor the second
  // outer one reaches it again.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(bus.listener_count("e"), 0u);
}

TEST_F(Bus, PagesRemoveOnlyTheirOwnListeners) {
  const ListenerId native = bus.listen("e", EventTarget::app(), [](const Event&) {});
  const ListenerId mine = bus.listen_page("e", EventTarget::any(), "main", 1);
  const ListenerId theirs = bus.listen_page("e", EventTarget::any(), "other", 2);

  bus.unlisten_page("e", native, "main");  // a page cannot drop the program's listener
  bus.unlisten_page("e", native, "");      // not even from a web view whose label is empty, as a native one's is
  bus.unlisten_page("e", theirs, "main");  // nor another web view's
  bus.unlisten_page("f", mine, "main");    // the event must match
  // None of the four wrong-owner or wrong-event calls removed anything, so all three listeners
  // remain.
  EXPECT_EQ(bus.listener_count("e"), 3u);
  bus.unlisten_page("e", mine, "main");
  EXPECT_EQ(bus.listener_count("e"), 2u);
  bus.unlisten(theirs);  // native unlisten leaves page listeners alone
  EXPECT_EQ(bus.listener_count("e"), 2u);

  bus.drop_page_listeners("other");
  // Only the program's own listener is left, so the emit below reaches no page sink.
  EXPECT_EQ(bus.listener_count("e"), 1u);
  bus.emit("e", std::nullopt, "0");
  EXPECT_TRUE(page.empty());
}

}  // namespace
}  // namespace shell
