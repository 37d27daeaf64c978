// The deep-link facility: its schemes, the start-up rule and announcements.
#include <gtest/gtest.h>

#include "shell/deep_link.hpp"
#include "test_app.hpp"

namespace shell {
namespace {

/// Registered before the deep-link facility, so it is initialised first and
/// hears what the facility announces while it is initialised.
class EarlyListener final : public Facility {
 public:
  // The listener writes into a vector owned by the test, so that vector must outlive the app it is
  // registered with.
  explicit EarlyListener(std::vector<std::string>* heard) : heard_(heard) {}

 private:
  std::string_view do_id() const override { return "early-listener"; }
  base::Expected<void, std::string> do_initialize(App& app) override {
    // Each payload is stored as raw JSON text; the startup checks compare it with a one-element
    // JSON array.
    app.listen(std::string(deep_link::kNewUrlEvent), [h = heard_](const Event& e) { h->push_back(e.payload); });
    return {};
  }
  // The listener handles no page calls, so returning nullopt leaves every call to other
  // facilities.
  std::optional<CallResult> do_handle(App&, std::string_view, const PageCall&, const base::json::Value&) override {
    return std::nullopt;
  }
  std::vector<std::string>* heard_;
};

// A link is taken at start-up only when it is the sole argument after the program name, parses as
// a URL and has a configured scheme. The scheme is matched without regard to case and recorded
// lower-cased, as the upper-case case shows. An extra flag on either side, a second link, an
// ill-formed UTF-8 byte, an empty argument or an empty argument list leaves nothing recorded and
// nothing announced.
TEST(DeepLinkStartup, ExactlyOneLinkArgumentOfAConfiguredScheme) {
  struct Case {
    std::vector<std::string> args;
    const char* current;  // nullptr: none recorded, nothing announced
  };
  const Case cases[] = {
      {{"prog"}, nullptr},
      {{"prog", "harumona://auth/callback?code=1"}, "harumona://auth/callback?code=1"},
      {{"prog", "HARUMONA:///auth/callback"}, "harumona:///auth/callback"},
      {{"prog", "harumona:x"}, "harumona:x"},
      {{"prog", "https://app.corvexa.jp/"}, nullptr},
      {{"prog", "harumona-app://localhost/"}, nullptr},
      {{"prog", "not a url"}, nullptr},
      {{"prog", ""}, nullptr},
      {{"prog", "harumona://auth/callback\xff"}, nullptr},
      {{"prog", "--desktop-url=https://x.test", "harumona://auth/callback"}, nullptr},
      {{"prog", "harumona://auth/callback", "--desktop-url=https://x.test"}, nullptr},
      {{"prog", "harumona://a", "harumona://b"}, nullptr},
      {{}, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<std::string> heard;
    Builder b;
    b.facility(std::make_unique<EarlyListener>(&heard)).facility(deep_link::make_facility());
    auto t = testing::build_test_app(std::move(b), c.args);
    auto* facility = deep_link::facility(t->app);
    ASSERT_NE(facility, nullptr);
    // The label only names the case in failure messages.
    const std::string label = c.args.size() > 1 ? c.args[1] : "(none)";
    if (c.current) {
      EXPECT_EQ(facility->current(), std::vector<std::string>{c.current}) << label;
      EXPECT_EQ(heard, std::vector<std::string>{"[" + base::json::quote(c.current) + "]"}) << label;
      // The page-facing get_current call, made from the local origin, returns that same single
      // link as a JSON array.
      EXPECT_EQ(t->backend->call("plugin:deep-link|get_current", "", std::string(testing::kHeadlessLocalOrigin)).json,
                "[" + base::json::quote(c.current) + "]");
    } else {
      EXPECT_FALSE(facility->current()) << label;
      EXPECT_TRUE(heard.empty()) << label;
    }
  }
}

// announce sends every URL in one event as a single JSON array, and those URLs become the current
// list.
TEST(DeepLink, AnnouncementsReachApplicationListenersAndBecomeCurrent) {
  auto t = testing::build_test_app(testing::builder_with_facilities());
  std::vector<std::string> heard;
  t->app.listen(std::string(deep_link::kNewUrlEvent), [&](const Event& e) { heard.push_back(e.payload); });
  auto a = url::Url::parse("harumona://auth/callback");
  auto b = url::Url::parse("harumona:/x");
  ASSERT_TRUE(a && b);
  deep_link::facility(t->app)->announce(t->app, {*a, *b});
  EXPECT_EQ(heard, std::vector<std::string>{R"(["harumona://auth/callback","harumona:/x"])"});
  EXPECT_EQ(deep_link::facility(t->app)->current(),
            (std::vector<std::string>{"harumona://auth/callback", "harumona:/x"}));
}

// The facility's schemes come from the Context passed to build. Once the list is replaced with
// "other", only an "other:" link is taken and the compiled scheme is refused.
TEST(DeepLink, TheSchemesAreTheContexts) {
  auto ctx = assemble_context(testing::test_sources());
  ASSERT_TRUE(ctx);
  ctx->deep_link_schemes = {"other"};
  // The context is shared as const, so both builds in the loop see the same replaced scheme list.
  const auto context = std::make_shared<const Context>(std::move(*ctx));
  for (const auto& [arg, taken] : {std::pair{"other:x", true}, std::pair{"harumona:x", false}}) {
    Builder b;
    b.facility(deep_link::make_facility());
    auto app = std::move(b).build(context, {"prog", arg}, std::make_unique<testing::HeadlessBackend>());
    ASSERT_TRUE(app) << app.error();
    EXPECT_EQ(deep_link::facility(*app)->current().has_value(), taken) << arg;
    EXPECT_EQ(deep_link::facility(*app)->schemes(), std::vector<std::string>{"other"});
  }
}

}  // namespace
}  // namespace shell
