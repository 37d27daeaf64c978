// Deep-link intake and sign-in callback navigation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "main/deep_links.hpp"
#include "main/sign_in.hpp"
#include "shell/deep_link.hpp"
#include "test_app.hpp"

namespace program {
namespace {

using shell::testing::HeadlessBackend;
using Kind = HeadlessBackend::Request::Kind;
using Request = HeadlessBackend::Request;

url::Url parse(const char* s) {
  auto u = url::Url::parse(s);
  EXPECT_TRUE(u) << s;
  return u ? *u : url::Url{};
}

TEST(SignInCallback, WhichUrlsAreCallbacks) {
  const std::pair<const char*, bool> cases[] = {
      {"harumona:///auth/callback", true},   // empty host
      {"harumona:/auth/callback", true},     // no authority
      {"harumona://host:99/auth/callback?code=1#frag", true},
      {"harumona://user:pw@host/auth/callback", true},
      {"HARUMONA:///auth/callback", true},  // the parser lowers the scheme
      {"harumona:///auth/./x/../callback", true},
      {"harumona:///auth/%2E/callback", true},
      {"harumona://auth/callback", false},  // host "auth", path "/callback"
      {"harumona:///AUTH/CALLBACK", false},
      {"harumona:///auth/callback/", false},
      {"harumona:///auth/callbacks", false},
      {"harumona:///auth//callback", false},
      {"harumona:///auth/callback%20", false},
      {"harumona:auth/callback", false},
      {"harumonax:///auth/callback", false},
      {"https://app.corvexa.jp/auth/callback", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_sign_in_callback(parse(text)), expected) << text;
}

TEST(DeepLinkPayload, StrictRule) {
  struct Case {
    const char* payload;
    std::optional<std::vector<std::string>> urls;
  };
  using V = std::vector<std::string>;
  const Case cases[] = {
      {"[]", V{}},
      {" \r\n\t[ ] \n", V{}},
      {R"(["harumona:///auth/callback"])", V{"harumona:///auth/callback"}},
      {R"(["HARUMONA://X/a","https://b.test"])", V{"harumona://X/a", "https://b.test/"}},
      {R"(["harumona:///auth/callback","not a url"])", std::nullopt},
      {R"(["harumona:///auth/callback",1])", std::nullopt},
      {R"(["harumona:///auth/callback",null])", std::nullopt},
      {R"(["harumona:///auth/callback",["x:y"]])", std::nullopt},
      {R"(["/relative"])", std::nullopt},
      {R"([""])", std::nullopt},
      {R"("harumona:///auth/callback")", std::nullopt},
      {R"({"url":"harumona:///auth/callback"})", std::nullopt},
      {R"(["harumona:///auth/callback"] x)", std::nullopt},
      {R"(["harumona:///auth/callback"][])", std::nullopt},
      {R"(["harumona:///auth/callback",])", std::nullopt},
      {"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_deep_link_payload(c.payload);
    ASSERT_EQ(parsed.has_value(), c.urls.has_value()) << c.payload;
    if (!parsed) continue;
    std::vector<std::string> hrefs;
    for (const auto& u : *parsed) hrefs.push_back(u.href());
    EXPECT_EQ(hrefs, *c.urls) << c.payload;
  }
}

/// Sign-in handling with its delayed steps captured instead of started, so
/// the test decides when they run.
class SignIn : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }

  void start(HeadlessBackend::Options options, bool with_window = true) {
    t = shell::testing::build_test_app(shell::testing::builder_with_facilities(), {"prog"}, std::move(options));
    if (with_window) {
      t->backend->post_task([this] { t->app.backend().request_exit(0); });
      ASSERT_EQ(t->app.run_return(), 0);
    }
    timing.delay = kCallbackDelay;
    timing.sleep = [this](std::chrono::milliseconds d) { slept.push_back(d); };
    timing.spawn = [this](std::function<void()> fn) -> base::Expected<void, std::string> {
      pending.push_back(std::move(fn));
      return {};
    };
  }

  void announce(std::string_view payload) { handle_deep_link_event(t->app, payload, timing); }

  void run_pending_on_a_thread() {
    std::thread worker([steps = std::exchange(pending, {})] {
      for (const auto& step : steps) step();
    });
    worker.join();
    t->backend->drain();  // the queued requests, carried out on main
  }

  std::vector<Request> window_requests() const {
    std::vector<Request> out;
    for (const auto& r : t->backend->requests()) {
      if (r.kind == Kind::kNavigate || r.kind == Kind::kFocus) out.push_back(r);
    }
    return out;
  }

  static Request nav(const char* url) { return {Kind::kNavigate, "main", url, true}; }
  static Request focus() { return {Kind::kFocus, "main", "", true}; }

  std::unique_ptr<shell::testing::TestApp> t;
  SignInTiming timing;
  std::vector<std::function<void()>> pending;
  std::vector<std::chrono::milliseconds> slept;
};

TEST_F(SignIn, BlankAtOnceThenRootThenFocusAfterTheDelay) {
  announce(R"(["harumona://host/auth/callback?code=secret#frag"])");
  EXPECT_EQ(window_requests(), std::vector<Request>{nav("about:blank")});
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_TRUE(slept.empty()) << "the handler must not wait";

  run_pending_on_a_thread();
  EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(100)});
  // Neither the query nor the fragment reaches the window.
  EXPECT_EQ(window_requests(), (std::vector<Request>{nav("about:blank"), nav("harumona-app://localhost/"), focus()}));
}

TEST_F(SignIn, TwoCallbacksInOneAnnouncementRunTwoSequences) {
  announce(R"(["harumona:///auth/callback","https://other.test/","harumona:/auth/callback"])");
  EXPECT_EQ(window_requests(), (std::vector<Request>{nav("about:blank"), nav("about:blank")}));
  ASSERT_EQ(pending.size(), 2u);
  run_pending_on_a_thread();
  EXPECT_EQ(slept.size(), 2u);
  EXPECT_EQ(window_requests(),
            (std::vector<Request>{nav("about:blank"), nav("about:blank"), nav("harumona-app://localhost/"), focus(),
                                  nav("harumona-app://localhost/"), focus()}));
}

TEST_F(SignIn, ACallbackWhileAnEarlierStepWaitsBlanksAgainAndBothStepsRun) {
  announce(R"(["harumona:///auth/callback"])");
  announce(R"(["harumona:///auth/callback"])");
  EXPECT_EQ(window_requests(), (std::vector<Request>{nav("about:blank"), nav("about:blank")}));
  ASSERT_EQ(pending.size(), 2u);
  run_pending_on_a_thread();
  EXPECT_EQ(window_requests(),
            (std::vector<Request>{nav("about:blank"), nav("about:blank"), nav("harumona-app://localhost/"), focus(),
                                  nav("harumona-app://localhost/"), focus()}));
}

TEST_F(SignIn, RejectedOrNonMatchingAnnouncementsDoNothing) {
  for (const char* payload : {"[]", R"(["harumona:///auth/callback","nope"])", R"("harumona:///auth/callback")",
                              R"(["harumona://auth/callback","harumona:///auth/callback/"])"}) {
    announce(payload);
  }
  EXPECT_TRUE(window_requests().empty());
  EXPECT_TRUE(pending.empty());
}

TEST_F(SignIn, ErrorsOfTheWindowAreIgnored) {
  HeadlessBackend::Options o;
  o.navigate_error = "refused";
  o.focus_error = "minimised";
  start(o);
  announce(R"(["harumona:///auth/callback"])");
  run_pending_on_a_thread();
  EXPECT_EQ(window_requests(), (std::vector<Request>{nav("about:blank"), nav("harumona-app://localhost/"), focus()}));
}

TEST_F(SignIn, WithoutTheWindowNothingHappensAndNoThreadStarts) {
  start({}, /*with_window=*/false);
  announce(R"(["harumona:///auth/callback"])");
  EXPECT_TRUE(t->backend->requests(Kind::kNavigate).empty());
  EXPECT_TRUE(pending.empty());
}

TEST_F(SignIn, SubscriptionHearsEveryLaterAnnouncement) {
  subscribe_deep_links(t->app, timing);
  auto* facility = shell::deep_link::facility(t->app);
  for (int i = 0; i < 3; ++i) facility->announce(t->app, {parse("harumona:///auth/callback")});
  // A page of the local origin emitting the event reaches the listener too.
  ASSERT_TRUE(t->backend
                  ->call("plugin:event|emit", R"({"event":"deep-link://new-url","payload":["harumona:/auth/callback"]})",
                         std::string(shell::testing::kHeadlessLocalOrigin))
                  .ok);
  EXPECT_EQ(pending.size(), 4u);
}

TEST_F(SignIn, RealThreadWaitsTheDelay) {
  // The one test with the real sleep and a real detached thread. Only a
  // lower bound on the time is checked: an upper one would flake.
  SignInTiming real;
  const auto started = std::chrono::steady_clock::now();
  handle_callback_url(t->app, parse("harumona:///auth/callback"), real);
  for (int i = 0; i < 500 && t->backend->requests(Kind::kFocus).empty(); ++i) {
    t->backend->drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, kCallbackDelay);
  t->backend->drain();
  EXPECT_EQ(window_requests(), (std::vector<Request>{nav("about:blank"), nav("harumona-app://localhost/"), focus()}));
}

TEST_F(SignIn, ThreadThatCannotStartIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  timing.spawn = [](std::function<void()>) -> base::Expected<void, std::string> {
    return base::Unexpected(std::string("Resource temporarily unavailable (os error 11)"));
  };
  EXPECT_EXIT(announce(R"(["harumona:///auth/callback"])"), ::testing::ExitedWithCode(101),
              ::testing::MatchesRegex("failed to spawn thread: Resource temporarily unavailable \\(os error 11\\)\n"));
}

TEST(SubscribeDeepLinksDeathTest, WithoutTheFacilityTheProgramStops) {
  auto t = shell::testing::build_test_app(shell::Builder());
  EXPECT_EXIT(subscribe_deep_links(t->app), ::testing::ExitedWithCode(101),
              ::testing::HasSubstr("deep-link facility is not registered"));
}

}  // namespace
}  // namespace program
