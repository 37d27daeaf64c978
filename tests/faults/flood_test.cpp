// A page flooding the channel: calls of unknown names and huge or hostile
// payloads, while another caller keeps asking for the idle time. Every call
// is answered, each the way its kind is; the idle caller's rate alone and
// during the flood is printed (a figure, not a check: the machine is shared).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "activity/probes.hpp"
#include "probes_double.hpp"
#include "main/startup.hpp"
#include "shell/access.hpp"
#include "test_app.hpp"

namespace {

using shell::CallResult;

constexpr const char* kRemote = "https://app.corvexa.jp";
constexpr const char* kLocal = "harumona-app://localhost";


class Flood : public ::testing::Test {
 protected:
  void SetUp() override {
    probes.idle = probes_double::idle_ms(42000);
    probes.window = activity::ForegroundWindow{"Editor", "notes.txt"};
    platform.probes = &probes;
    platform.start_sampling = [](std::shared_ptr<activity::SnapshotHistory>) {};
    t = shell::testing::build_test_app(program::make_builder(platform));
    t->backend->post_task([this] { t->app.backend().request_exit(0); });
    ASSERT_EQ(t->app.run_return(), 0);
  }

  probes_double::ProbesDouble probes;
  program::StartupSeams platform;
  std::unique_ptr<shell::testing::TestApp> t;
};

// Names no command has: random bytes (any value, NUL and invalid UTF-8
// included), near misses of the real names, and "plugin:" names.
std::vector<std::string> unknown_names(std::size_t count) {
  std::mt19937 rng(7);
  std::vector<std::string> names{"GET_IDLE_TIME", "get_idle_time ", "get_idle_tim", "get_activity_snapshot",
                                 std::string("get_idle_time\0", 14)};
  while (names.size() < count) {
    std::string name(1 + rng() % 64, '\0');
    for (char& c : name) c = static_cast<char>(rng() % 256);
    if (names.size() % 3 == 0) name = "plugin:" + name;
    names.push_back(std::move(name));
  }
  return names;
}

TEST_F(Flood, EveryCallIsAnsweredAndTheIdleCallerKeepsGoing) {
  std::atomic<bool> flooding{false};
  std::atomic<bool> stop{false};
  std::atomic<long> idle_calls[2] = {0, 0};  // before and during the flood
  std::atomic<long> idle_wrong{0};
  std::thread idle_caller([&] {
    while (!stop) {
      const CallResult r = t->backend->call("get_idle_time", "", kRemote);
      if (r != CallResult::resolve("42")) ++idle_wrong;
      ++idle_calls[flooding ? 1 : 0];
    }
  });
  using clock = std::chrono::steady_clock;
  const auto quiet_start = clock::now();
  while (idle_calls[0] < 2000) std::this_thread::yield();
  const double quiet_seconds = std::chrono::duration<double>(clock::now() - quiet_start).count();

  flooding = true;
  const auto flood_start = clock::now();
  long answered = 0;
  long mismatched = 0;
  for (const std::string& name : unknown_names(5000)) {
    for (const char* origin : {kRemote, kLocal}) {
      const CallResult r = t->backend->call(name, "", origin);
      ++answered;
      // A remote page is refused every "plugin:" name; an unknown "plugin:"
      // name from the local page is refused too (no grant names it).
      const bool plugin = name.starts_with("plugin:");
      const CallResult expected = CallResult::reject(plugin ? shell::acl_refusal_message(name)
                                                            : shell::not_found_message(name));
      if (r != expected) ++mismatched;
    }
  }

  const std::string big(16u << 20, 'x');
  // Parsed and re-serialised in full, so smaller: the reader is not what
  // this measures.
  const std::string big_json = "{\"event\":\"tick\",\"payload\":\"" + std::string(2u << 20, 'x') + "\"}";
  const std::string deep(1u << 20, '[');
  std::string wide = "[";
  for (int i = 0; i < 100000; ++i) wide += i ? ",0" : "0";
  wide += "]";
  struct Heavy {
    const char* command;
    const char* origin;
    const std::string* payload;
    bool ok;  ///< resolves (true) or rejects (false)
  };
  const Heavy heavy[] = {
      {"get_idle_time", kRemote, &big, true},          // own commands never read the payload
      {"get_active_window", kRemote, &deep, true},
      {"get_activity_snapshots", kRemote, &wide, true},
      {"no_such_command", kRemote, &big, false},       // not found, payload or not
      {"plugin:event|emit", kLocal, &big_json, true},  // parsed, emitted to nobody
      {"plugin:event|emit", kLocal, &big, false},      // not JSON
      {"plugin:app|version", kLocal, &deep, false},    // nested past the reader's bound
      {"plugin:app|version", kLocal, &wide, true},     // parsed, ignored
      {"plugin:event|emit", kRemote, &big_json, false},  // refused before anything is read
  };
  for (const Heavy& h : heavy) {
    const CallResult r = t->backend->call(h.command, *h.payload, h.origin);
    ++answered;
    EXPECT_EQ(r.ok, h.ok) << h.command << " " << h.origin << " " << r.json.substr(0, 200);
    EXPECT_LT(r.json.size(), 4096u) << "an answer does not echo the payload back";
  }
  const double flood_seconds = std::chrono::duration<double>(clock::now() - flood_start).count();
  stop = true;
  idle_caller.join();

  EXPECT_EQ(mismatched, 0);
  EXPECT_EQ(idle_wrong.load(), 0);
  EXPECT_GT(idle_calls[1].load(), 0) << "the idle caller was starved";
  std::printf("flood: %ld calls answered in %.2f s; get_idle_time beside it: %.0f calls/s before, %.0f calls/s during\n",
              answered, flood_seconds, idle_calls[0] / quiet_seconds, idle_calls[1] / flood_seconds);
}

}  // namespace
