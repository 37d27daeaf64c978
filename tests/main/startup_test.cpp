// The start-up sequence, end to end against the headless backend, and its
// fatal paths (checked on child processes).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "activity/collector.hpp"
#include "probes_double.hpp"
#include "main/startup.hpp"
#include "shell/deep_link.hpp"
#include "shell/threads.hpp"
#include "test_app.hpp"

namespace program {
namespace {

using shell::testing::HeadlessBackend;
using Kind = HeadlessBackend::Request::Kind;
using Request = HeadlessBackend::Request;
using Reg = shell::Builder::Registration;

constexpr const char* kLocal = "harumona-app://localhost";

/// A platform on the headless backend and fake probes, with every seam
/// recorded.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    // Some cases re-run start-up in a child; other threads may exist then.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    platform.args = {"/opt/harumona/harumona-agent"};
    platform.make_backend = [this] {
      auto b = std::make_unique<HeadlessBackend>(backend_options);
      backend = b.get();
      return b;
    };
    platform.probes = &probes;
    platform.sources = context_sources(assets::embedded_files());
    platform.run_on_thread = [this](std::size_t stack, std::function<void()> fn) {
      context_stacks.push_back(stack);
      context_thread_was_other = true;
      const auto caller = std::this_thread::get_id();
      return shell::run_on_thread_with_stack(stack, [&, fn = std::move(fn)] {
        context_thread_was_other = std::this_thread::get_id() != caller;
        fn();
      });
    };
    platform.start_sampling = [this](std::shared_ptr<activity::SnapshotHistory> history) {
      ++sampling_starts;
      sampling_history = std::move(history);
      // What the two earlier steps of the hook left behind.
      at_sampling.requests = backend->requests();
      at_sampling.deep_link_listeners = app->listener_count(shell::deep_link::kNewUrlEvent);
    };
    platform.sign_in.sleep = [this](std::chrono::milliseconds d) { slept.push_back(d); };
    platform.sign_in.spawn = [this](std::function<void()> fn) -> base::Expected<void, std::string> {
      steps.emplace_back(std::move(fn));
      return {};
    };
  }

  void TearDown() override {
    for (auto& s : steps) {
      if (s.joinable()) s.join();
    }
    if (app) app->shutdown();
  }

  shell::CallResult call(const char* command, const char* origin, const char* payload = "") {
    return backend->call(command, payload, origin);
  }

  // 42 s idle, "Editor" / "notes.txt" in front, 2024-01-01T00:00:00Z.
  probes_double::ProbesDouble probes = [] {
    probes_double::ProbesDouble p;
    p.idle = probes_double::idle_ms(42000);
    p.window = activity::ForegroundWindow{"Editor", "notes.txt"};
    p.unix_time = probes_double::kNewYear2024;
    return p;
  }();
  HeadlessBackend::Options backend_options;
  HeadlessBackend* backend = nullptr;
  StartupSeams platform;
  std::optional<shell::App> app;

  std::vector<std::size_t> context_stacks;
  bool context_thread_was_other = false;
  int sampling_starts = 0;
  std::shared_ptr<activity::SnapshotHistory> sampling_history;
  struct {
    std::vector<Request> requests;
    std::size_t deep_link_listeners = 0;
  } at_sampling;
  std::vector<std::chrono::milliseconds> slept;
  std::vector<std::thread> steps;
};

TEST_F(Startup, FillsTheBuilderWithExactlyTheFiveItemsInOrder) {
  const auto builder = make_builder(platform);
  const std::vector<Reg> expected{{Reg::Kind::kFacility, "deep-link"},
                                  {Reg::Kind::kFacility, "opener"},
                                  {Reg::Kind::kState, typeid(activity::ActivityCollector).name()},
                                  {Reg::Kind::kInvokeHandler, ""},
                                  {Reg::Kind::kSetup, ""}};
  EXPECT_EQ(builder.registrations(), expected);
}

TEST_F(Startup, RunsEndToEnd) {
  platform.args.push_back("--desktop-url=http://127.0.0.1:8123/demo/");
  app = start(platform);
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(context_stacks, std::vector<std::size_t>{8388608});
  EXPECT_TRUE(context_thread_was_other);
  EXPECT_EQ(backend->init_scripts().size(), 1u) << "the link interception";
  EXPECT_FALSE(app->get_window("main")) << "windows come with run()";
  EXPECT_EQ(sampling_starts, 0);

  std::vector<std::string> answers;
  backend->post_task([&] {
    // The start page is served for every local path.
    const auto page = backend->host()->serve_local_path("/some/where");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->mime_type, "text/html");
    EXPECT_THAT(page->bytes, ::testing::HasSubstr("Redirecting to Corvexa..."));

    for (const auto* origin : {kLocal, "https://app.corvexa.jp", "http://127.0.0.1:8123"}) {
      answers.push_back(call("get_idle_time", origin).json);
    }
    answers.push_back(call("get_activity_snapshots", "https://app.corvexa.jp").json);
    answers.push_back(call("get_active_window", "http://127.0.0.1:8123", R"({"ignored":true})").json);
    answers.push_back(call("get_idle_time", "https://elsewhere.test").json);
    answers.push_back(call("GET_IDLE_TIME", "https://app.corvexa.jp").json);
    answers.push_back(call("plugin:app|version", kLocal).json);
    answers.push_back(call("plugin:app|version", "https://app.corvexa.jp").json);
    // A local page announces a sign-in callback.
    answers.push_back(call("plugin:event|emit", kLocal,
                           R"({"event":"deep-link://new-url","payload":["harumona:///auth/callback?code=1"]})")
                          .json);
    for (auto& s : steps) s.join();  // the delayed step queues its requests to main
    backend->post_task([&] { backend->close_all_windows(); });
  });
  EXPECT_EQ(app->run_return(), 0);

  EXPECT_EQ(sampling_starts, 1);
  EXPECT_TRUE(sampling_history);
  EXPECT_EQ(sampling_history, app->state<activity::ActivityCollector>()->snapshots) << "one shared history";
  // When sampling started, main existed and had been sent to the start
  // address, and the deep-link listener was in place.
  EXPECT_EQ(at_sampling.requests,
            (std::vector<Request>{{Kind::kCreateWindow, "main", "harumona-app://localhost/index.html", true},
                                  {Kind::kNavigate, "main", "http://127.0.0.1:8123/demo/", true}}));
  EXPECT_EQ(at_sampling.deep_link_listeners, 1u);

  EXPECT_EQ(answers, (std::vector<std::string>{
                         "42", "42", "42", "[]", R"({"app_name":"Editor","title":"notes.txt"})",
                         R"("Command get_idle_time not allowed by ACL")", R"("Command GET_IDLE_TIME not found")",
                         R"("0.1.0")", R"("Command plugin:app|version not allowed by ACL")", "null"}));
  std::vector<Request> after;
  for (const auto& r : backend->requests()) {
    if (r.kind == Kind::kNavigate || r.kind == Kind::kFocus) after.push_back(r);
  }
  EXPECT_EQ(after, (std::vector<Request>{{Kind::kNavigate, "main", "http://127.0.0.1:8123/demo/", true},
                                         {Kind::kNavigate, "main", "about:blank", true},
                                         {Kind::kNavigate, "main", "harumona-app://localhost/", true},
                                         {Kind::kFocus, "main", "", true}}));
  EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>{kCallbackDelay});
}

TEST_F(Startup, ALinkArgumentIsAnnouncedBeforeTheHookSubscribes) {
  platform.args.push_back("harumona:///auth/callback");
  app = start(platform);
  backend->post_task([&] { app->backend().request_exit(0); });
  EXPECT_EQ(app->run_return(), 0);
  // Not acted on: only the window creation, no blank page, no delayed step.
  EXPECT_EQ(backend->requests(Kind::kNavigate).size(), 0u);
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(call("plugin:deep-link|get_current", kLocal).json, R"(["harumona:///auth/callback"])");
  EXPECT_FALSE(call("plugin:deep-link|get_current", "https://app.corvexa.jp").ok);
}

TEST_F(Startup, ContextThreadThatCannotStartIsFatal) {
  platform.run_on_thread = [](std::size_t, std::function<void()>) -> base::Expected<void, shell::ThreadError> {
    return base::Unexpected(
        shell::ThreadError{shell::ThreadError::Kind::kNotStarted, "Resource temporarily unavailable (os error 11)"});
  };
  EXPECT_EXIT(start(platform), ::testing::ExitedWithCode(101),
              ::testing::MatchesRegex(
                  "unable to create thread with 8MiB stack: Resource temporarily unavailable \\(os error 11\\)\n"));
}

TEST_F(Startup, ContextThatCannotBeBuiltIsFatal) {
  platform.sources.version_text = "0.1";
  EXPECT_EXIT(start(platform), ::testing::ExitedWithCode(101),
              ::testing::MatchesRegex("building the generated application context failed: package version: "
                                      "invalid semantic version: \"0.1\"\n"));
}

TEST_F(Startup, AnExceptionOnTheContextThreadIsFatalWithOneLine) {
  platform.run_on_thread = [](std::size_t stack, std::function<void()>) {
    return shell::run_on_thread_with_stack(stack, [] { throw std::runtime_error("out of memory"); });
  };
  EXPECT_EXIT(start(platform), ::testing::ExitedWithCode(101),
              ::testing::MatchesRegex("building the generated application context failed: out of memory\n"));
}

TEST_F(Startup, ShellThatCannotBeBuiltIsFatal) {
  backend_options.init_error = "cannot open display";
  EXPECT_EXIT(start(platform), ::testing::ExitedWithCode(101),
              ::testing::MatchesRegex("running the application failed: cannot open display\n"));
}

TEST_F(Startup, RunEndsTheProcessWithTheLoopsStatus) {
  // The last step of the hook closes the window, as a user would.
  platform.start_sampling = [this](std::shared_ptr<activity::SnapshotHistory>) {
    backend->post_task([this] { backend->close_all_windows(); });
  };
  EXPECT_EXIT(run(platform), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace program
