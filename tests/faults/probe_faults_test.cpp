// Probe failures injected at the platform interface (DesktopProbes), seen
// from a page: through start-up's builder, the access decision, the channel
// and the dispatcher, the page gets null, 0 or [] and never an error, and
// the sampler keeps storing records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "activity/collector.hpp"
#include "main/startup.hpp"
#include "probes_double.hpp"
#include "test_app.hpp"

namespace {

using shell::CallResult;

constexpr const char* kRemote = "https://app.corvexa.jp";
constexpr const char* kLocal = "harumona-app://localhost";

/// Probes that fail the way the case says, from any thread: everything
/// fails until the case mends a part.
using BrokenProbes = probes_double::ProbesDouble;
BrokenProbes broken_probes() {
  BrokenProbes p;
  p.idle = probes_double::failure("GetLastInputInfo failed");
  p.window = probes_double::failure("no window");
  return p;
}

struct FaultCase {
  const char* name;
  std::function<void(BrokenProbes&)> break_probes;
  const char* idle_time;      ///< what get_idle_time resolves with
  const char* active_window;  ///< what get_active_window resolves with
  const char* snapshot;       ///< the record one sampling cycle stores
};

class ProbeFaults : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    GetParam().break_probes(probes);
    platform.probes = &probes;
    platform.start_sampling = [this](std::shared_ptr<activity::SnapshotHistory> h) { history = std::move(h); };
    t = shell::testing::build_test_app(program::make_builder(platform));
    t->backend->post_task([this] { t->app.backend().request_exit(0); });
    ASSERT_EQ(t->app.run_return(), 0);
    ASSERT_NE(history, nullptr);
  }

  CallResult call(const char* command, const char* origin = kRemote) {
    return t->backend->call(command, "", origin);
  }

  BrokenProbes probes = broken_probes();
  program::StartupSeams platform;
  std::shared_ptr<activity::SnapshotHistory> history;
  std::unique_ptr<shell::testing::TestApp> t;
};

TEST_P(ProbeFaults, ThePageGetsNullZeroOrEmptyNeverAnError) {
  const FaultCase& c = GetParam();
  for (const char* origin : {kRemote, kLocal}) {
    EXPECT_EQ(call("get_activity_snapshots", origin), CallResult::resolve("[]")) << origin;
    EXPECT_EQ(call("get_idle_time", origin), CallResult::resolve(c.idle_time)) << origin;
    EXPECT_EQ(call("get_active_window", origin), CallResult::resolve(c.active_window)) << origin;
  }

  // The sampling thread's cycles still store a record each.
  const activity::SleepFn no_sleep = [](std::chrono::milliseconds) {};
  for (int i = 0; i < 3; ++i) activity::run_sampling_cycle(*history, probes, no_sleep, activity::kSampleInterval);
  const std::string one = c.snapshot;
  EXPECT_EQ(call("get_activity_snapshots"), CallResult::resolve("[" + one + "," + one + "," + one + "]"));
}

INSTANTIATE_TEST_SUITE_P(
    AtThePlatformInterface, ProbeFaults,
    ::testing::Values(
        FaultCase{"EverythingFails", [](BrokenProbes&) {}, "0", R"({"app_name":null,"title":null})",
                  R"({"timestamp":0,"idle_seconds":0,"app_name":null})"},
        FaultCase{"EmptyTexts",
                  [](BrokenProbes& p) {
                    p.window = activity::ForegroundWindow{"", ""};
                    p.unix_time = 1;
                  },
                  "0", R"({"app_name":null,"title":null})", R"({"timestamp":1,"idle_seconds":0,"app_name":null})"},
        FaultCase{"OnlyTheIdleProbeFails",
                  [](BrokenProbes& p) { p.window = activity::ForegroundWindow{"Editor", "notes.txt"}; },
                  "0", R"({"app_name":"Editor","title":"notes.txt"})",
                  R"({"timestamp":0,"idle_seconds":0,"app_name":"Editor"})"},
        FaultCase{"OnlyTheWindowQueryFails",
                  [](BrokenProbes& p) { p.idle = probes_double::idle_ms(4000); },
                  "4", R"({"app_name":null,"title":null})", R"({"timestamp":0,"idle_seconds":4,"app_name":null})"},
        FaultCase{"TextThatIsNotUtf8",
                  [](BrokenProbes& p) { p.window = activity::ForegroundWindow{"Ed\xFFitor", "\xC3"}; },
                  "0", "{\"app_name\":\"Ed\xEF\xBF\xBDitor\",\"title\":\"\xEF\xBF\xBD\"}",
                  "{\"timestamp\":0,\"idle_seconds\":0,\"app_name\":\"Ed\xEF\xBF\xBDitor\"}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryFaults, APoisonedHistoryGivesTheEmptyArrayAndTheOtherCommandsStillAnswer) {
  BrokenProbes probes = broken_probes();
  probes.idle = probes_double::idle_ms(61000);
  program::StartupSeams platform;
  platform.probes = &probes;
  std::shared_ptr<activity::SnapshotHistory> history;
  platform.start_sampling = [&](std::shared_ptr<activity::SnapshotHistory> h) { history = std::move(h); };
  auto t = shell::testing::build_test_app(program::make_builder(platform));
  t->backend->post_task([&] { t->app.backend().request_exit(0); });
  ASSERT_EQ(t->app.run_return(), 0);

  history->append({1, 2, "x"});
  // A holder failing abnormally inside the lock, as an allocation failure
  // during an append would.
  EXPECT_THROW(history->with_list([](auto&) { throw std::bad_alloc(); }), std::bad_alloc);
  activity::run_sampling_cycle(*history, probes, [](auto) {}, activity::kSampleInterval);

  EXPECT_EQ(t->backend->call("get_activity_snapshots", "", kRemote), CallResult::resolve("[]"));
  EXPECT_EQ(t->backend->call("get_idle_time", "", kRemote), CallResult::resolve("61"));
  EXPECT_EQ(t->backend->call("get_active_window", "", kRemote),
            CallResult::resolve(R"({"app_name":null,"title":null})"));
}

}  // namespace
