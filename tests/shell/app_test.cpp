// The builder and the running application against the headless backend.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "shell/app.hpp"
#include "shell/deep_link.hpp"
#include "shell/opener.hpp"
#include "test_app.hpp"

namespace shell {
namespace {

using ::testing::HasSubstr;
using shell::testing::HeadlessBackend;
using Kind = HeadlessBackend::Request::Kind;
using Reg = Builder::Registration;

// Two distinct types, because managed state is kept and looked up by type.
struct Counter {
  int n = 0;
};
struct Other {};

// Each call is recorded as a kind and a name, in call order. A facility is named by its id and
// state by typeid(T).name(), and the handler and setup hook have an empty name.
TEST(Builder, RecordsRegistrationsInOrder) {
  Builder b;
  b.facility(deep_link::make_facility())
      .facility(opener::make_facility(true))
      .manage(std::make_shared<Counter>())
      .invoke_handler([](const Invoke&) { return std::nullopt; })
      .setup([](App&) {});
  const std::vector<Reg> expected{{Reg::Kind::kFacility, "deep-link"},
                                  {Reg::Kind::kFacility, "opener"},
                                  {Reg::Kind::kState, typeid(Counter).name()},
                                  {Reg::Kind::kInvokeHandler, ""},
                                  {Reg::Kind::kSetup, ""}};
  EXPECT_EQ(b.registrations(), expected);
}

// A second value of an already managed type exits with code 101, even when another type was
// managed in between.
TEST(BuilderDeathTest, SecondValueOfATypeStopsTheProgram) {
  EXPECT_EXIT(
      {
        Builder b;
        b.manage(std::make_shared<Counter>()).manage(std::make_shared<Other>()).manage(std::make_shared<Counter>());
      },
      ::testing::ExitedWithCode(101), HasSubstr("is already managed"));
}

TEST(BuilderDeathTest, SecondFacilityWithTheSameIdStopsTheProgram) {
  EXPECT_EXIT(
      {
        Builder b;
        b.facility(deep_link::make_facility()).facility(deep_link::make_facility());
      },
      ::testing::ExitedWithCode(101), HasSubstr("facility deep-link is already registered"));
}

// The backend's init error becomes the build's error text unchanged, and no App is returned.
TEST(Builder, BackendThatCannotStartFailsTheBuild) {
  HeadlessBackend::Options o;
  o.init_error = "cannot open display";
  auto app = testing::builder_with_facilities().build(testing::test_context(), {"prog"},
                                                      std::make_unique<HeadlessBackend>(o));
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error(), "cannot open display");
}

TEST(App, ManagedStateByType) {
  auto counter = std::make_shared<Counter>();
  Builder b;
  b.manage(counter);
  auto t = testing::build_test_app(std::move(b));
  // state<T> gives back the shared_ptr passed to manage, and an unmanaged type gives nullptr.
  EXPECT_EQ(t->app.state<Counter>(), counter);  // the same value, not a copy
  EXPECT_EQ(t->app.state<Other>(), nullptr);
}

// The setup hook runs once, after "main" exists. At that moment the backend has seen exactly one
// request: creating "main" from the local index page.
TEST(App, RunCreatesMainThenRunsTheHookOnceThenTheLoop) {
  int hook_runs = 0;
  bool main_existed = false;
  HeadlessBackend* backend = nullptr;
  std::size_t requests_when_hook_ran = 0;
  Builder b = testing::builder_with_facilities();
  b.setup([&](App& app) {
    ++hook_runs;
    main_existed = app.get_window("main").has_value();
    requests_when_hook_ran = backend->requests().size();
  });
  auto t = testing::build_test_app(std::move(b));
  backend = t->backend;
  EXPECT_FALSE(t->app.get_window("main")) << "no window before the application runs";

  // Queued before the loop starts, so that closing every window ends it. run_return then hands
  // back status 0 instead of ending the process.
  t->backend->post_task([&] { t->backend->close_all_windows(); });
  EXPECT_EQ(t->app.run_return(), 0);
  EXPECT_EQ(hook_runs, 1);
  EXPECT_TRUE(main_existed);
  const auto requests = t->backend->requests();
  ASSERT_EQ(requests_when_hook_ran, 1u);
  EXPECT_EQ(requests[0],
            (HeadlessBackend::Request{Kind::kCreateWindow, "main", "harumona-app://localhost/index.html", true}));
  EXPECT_FALSE(t->app.get_window("other"));
}

TEST(AppDeathTest, RunningTwiceStopsTheProgram) {
  EXPECT_EXIT(
      {
        auto t = testing::build_test_app(Builder());
        t->backend->post_task([&] { t->backend->close_all_windows(); });
        (void)t->app.run_return();
        (void)t->app.run_return();
      },
      ::testing::ExitedWithCode(101), HasSubstr("run twice"));
}

// A main window that cannot be created prints one line, "running the application failed: "
// followed by the backend's text, and exits with 101.
TEST(AppDeathTest, WindowThatCannotBeCreatedIsFatal) {
  EXPECT_EXIT(
      {
        HeadlessBackend::Options o;
        o.create_window_error = "the web view runtime was not found";
        auto t = testing::build_test_app(Builder(), {"prog"}, o);
        t->app.run();
      },
      ::testing::ExitedWithCode(101),
      ::testing::MatchesRegex("running the application failed: the web view runtime was not found\n"));
}

// A creation error of kind kClosed after an exit request is not fatal: the process ends with the
// requested status 0 and writes nothing.
TEST(AppDeathTest, WindowClosedWhileTheEngineStartsEndsAsAClose) {
  // The close already asked the loop to end: its status, and no fatal line.
  EXPECT_EXIT(
      {
        HeadlessBackend::Options o;
        o.create_window_error = "the program was asked to quit while creating the WebView2 controller";
        o.create_window_error_kind = BackendError::Kind::kClosed;
        auto t = testing::build_test_app(Builder(), {"prog"}, o);
        t->backend->post_task([&] { t->app.backend().request_exit(0); });
        t->app.run();
      },
      ::testing::ExitedWithCode(0), "^$");
}

// run, unlike run_return, ends the process itself, with the status given to request_exit.
TEST(AppDeathTest, RunEndsTheProcessWithTheLoopStatus) {
  EXPECT_EXIT(
      {
        auto t = testing::build_test_app(Builder());
        t->backend->post_task([&] { t->app.backend().request_exit(7); });
        t->app.run();
      },
      ::testing::ExitedWithCode(7), "");
}

TEST(App, ServesLocalPathsFromTheContextFiles) {
  auto t = testing::build_test_app(Builder());
  // The headless host answers any local path with the test context's page bytes.
  auto page = t->backend->host()->serve_local_path("/anything");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->bytes, testing::kTestPage);
}

// navigate_error makes the backend refuse navigation. Calls made on the main thread reach it at
// once and return its error, while calls from another thread are queued, reported as done, and run
// on the main thread only at drain.
TEST(WindowHandle, MainThreadRequestsGoStraightToTheBackendOthersAreQueued) {
  HeadlessBackend::Options o;
  o.navigate_error = "refused";
  auto t = testing::build_test_app(Builder(), {"prog"}, o);
  t->backend->post_task([&] { t->backend->close_all_windows(); });
  ASSERT_EQ(t->app.run_return(), 0);
  // close_all_windows() emptied the backend's list, but handles still exist:
  // the shell keeps its own windows until shutdown.
  auto main = t->app.get_window("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->label(), "main");

  // On the main thread the backend's error comes back.
  auto direct = main->navigate("about:blank");
  EXPECT_FALSE(direct);

  // Elsewhere the request is queued and reported as done.
  std::thread worker([handle = *main] {
    EXPECT_TRUE(handle.navigate("https://app.corvexa.jp/"));
    EXPECT_TRUE(handle.set_focus());
  });
  worker.join();
  // The one navigation so far is the direct main-thread call; the worker's call is still waiting
  // in the queue.
  EXPECT_EQ(t->backend->requests(Kind::kNavigate).size(), 1u);
  t->backend->drain();
  const auto nav = t->backend->requests(Kind::kNavigate);
  ASSERT_EQ(nav.size(), 2u);
  EXPECT_EQ(nav[1].value, "https://app.corvexa.jp/");
  EXPECT_TRUE(nav[1].on_main);
  const auto focus = t->backend->requests(Kind::kFocus);
  ASSERT_EQ(focus.size(), 1u);
  EXPECT_TRUE(focus[0].on_main);
}

// Once the App is destroyed, requests through a surviving handle return failure.
TEST(WindowHandle, OutlivingTheApplicationIsHarmless) {
  std::optional<WindowHandle> handle;
  {
    auto t = testing::build_test_app(Builder());
    t->backend->post_task([&] { t->backend->close_all_windows(); });
    ASSERT_EQ(t->app.run_return(), 0);
    handle = t->app.get_window("main");
  }
  ASSERT_TRUE(handle);
  EXPECT_FALSE(handle->navigate("about:blank"));
  EXPECT_FALSE(handle->set_focus());
}

}  // namespace
}  // namespace shell
