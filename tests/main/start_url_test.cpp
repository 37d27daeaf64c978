// The start URL override.
#include <gtest/gtest.h>

#include "main/arguments.hpp"
#include "main/start_url.hpp"
#include "test_app.hpp"

namespace app {
namespace {

using shell::testing::HeadlessBackend;
using Kind = HeadlessBackend::Request::Kind;

TEST(StartUrlOption, FirstWholeArgumentWithTheExactPrefix) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {{"prog"}, std::nullopt},
      {{"prog", "--desktop-url=https://x.test/"}, "https://x.test/"},
      {{"--desktop-url=https://path.test/"}, "https://path.test/"},  // the program path is scanned too
      {{"prog", "a", "--desktop-url=https://late.test", "b"}, "https://late.test"},
      {{"prog", "--desktop-url=", "--desktop-url=https://x.test/"}, ""},
      {{"prog", "--desktop-url=https://a.test", "--desktop-url=https://b.test"}, "https://a.test"},
      {{"prog", "--desktop-url", "https://x.test/"}, std::nullopt},
      {{"prog", "--DESKTOP-URL=https://x.test/"}, std::nullopt},
      {{"prog", "--desktop-urlhttps://x.test/"}, std::nullopt},
      {{"prog", " --desktop-url=https://x.test/"}, std::nullopt},
      {{"prog", "-desktop-url=https://x.test/"}, std::nullopt},
      {{"prog", "--desktop-url= https://x.test/ "}, " https://x.test/ "},  // taken unchanged
      // Not valid UTF-8: cannot be read as text, so it is skipped.
      {{"prog", "--desktop-url=https://x.test/\xff", "--desktop-url=https://ok.test/"}, "https://ok.test/"},
      // Likewise a Windows argument that is not valid UTF-16 (a lone surrogate).
      {{"prog", argument_from_utf16(u"--desktop-url=https://x.test/\xD800"), "--desktop-url=https://ok.test/"},
       "https://ok.test/"},
  };
  for (const auto& c : cases) {
    const auto found = find_start_url_option(c.args);
    EXPECT_EQ(found ? std::optional<std::string>(std::string(*found)) : std::nullopt, c.value)
        << (c.args.size() > 1 ? c.args[1] : c.args[0]);
  }
}

class StartUrlOverride : public ::testing::Test {
 protected:
  /// Runs the override as the setup hook does and returns the navigations.
  std::vector<std::string> run(std::vector<std::string> args, HeadlessBackend::Options options = {}) {
    shell::Builder b = shell::testing::builder_with_facilities();
    b.invoke_handler([](const shell::Invoke&) { return shell::CallResult::resolve("0"); });
    b.setup([](shell::App& app) { apply_start_url_override(app); });
    t = shell::testing::build_test_app(std::move(b), std::move(args), std::move(options));
    t->backend->post_task([this] { t->app.backend().request_exit(0); });
    EXPECT_EQ(t->app.run_return(), 0);
    std::vector<std::string> urls;
    for (const auto& r : t->backend->requests(Kind::kNavigate)) urls.push_back(r.value);
    return urls;
  }
  bool admitted(const char* origin) { return t->backend->call("get_idle_time", "", origin).ok; }

  std::unique_ptr<shell::testing::TestApp> t;
};

TEST_F(StartUrlOverride, NavigatesToParsedValueAndAdmitsItsOrigin) {
  EXPECT_EQ(run({"prog", "--desktop-url=HTTP://127.0.0.1:8123/demo?x#y"}),
            std::vector<std::string>{"http://127.0.0.1:8123/demo?x#y"});
  EXPECT_TRUE(admitted("http://127.0.0.1:8123"));
  EXPECT_FALSE(admitted("http://127.0.0.1:8124"));
  EXPECT_TRUE(admitted("https://app.corvexa.jp"));  // still admitted
}

TEST_F(StartUrlOverride, UnusableValuesLeaveTheStartPage) {
  for (const char* bad : {"--desktop-url=", "--desktop-url=example.com", "--desktop-url=/absolute/path",
                          "--desktop-url=//host/x", "--desktop-url=http://[::1", "--desktop-url=https://a b.test/"}) {
    EXPECT_TRUE(run({"prog", bad}).empty()) << bad;
    EXPECT_FALSE(admitted("https://example.com")) << bad;
  }
  EXPECT_TRUE(run({"prog", "--desktop-url=", "--desktop-url=https://late.test/"}).empty());
  EXPECT_FALSE(admitted("https://late.test"));
}

TEST_F(StartUrlOverride, AnyAbsoluteSchemeIsNavigatedButOpaqueOriginsAdmitNothing) {
  EXPECT_EQ(run({"prog", "--desktop-url=data:text/html,hi"}), std::vector<std::string>{"data:text/html,hi"});
  EXPECT_FALSE(admitted("null"));
  EXPECT_EQ(run({"prog", "--desktop-url=localhost:8080"}), std::vector<std::string>{"localhost:8080"});
}

TEST_F(StartUrlOverride, RefusedNavigationIsIgnored) {
  HeadlessBackend::Options o;
  o.navigate_error = "refused";
  EXPECT_EQ(run({"prog", "--desktop-url=https://x.test/"}, o), std::vector<std::string>{"https://x.test/"});
  EXPECT_TRUE(admitted("https://x.test"));
}

TEST(StartUrlOverrideWithoutMain, DoesNothing) {
  shell::Builder b = shell::testing::builder_with_facilities();
  auto t = shell::testing::build_test_app(std::move(b), {"prog", "--desktop-url=https://x.test/"});
  apply_start_url_override(t->app);  // before run(): no window yet
  EXPECT_TRUE(t->backend->requests(Kind::kNavigate).empty());
  EXPECT_FALSE(t->backend->call("get_idle_time", "", "https://x.test").ok);
}

}  // namespace
}  // namespace app
