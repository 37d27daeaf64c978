// The sampling thread appending while page commands read, on real threads.
// Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "activity/collector.hpp"
#include "activity/commands.hpp"
#include "probes_double.hpp"

namespace {

using activity::ActivitySnapshot;

constexpr int kCycles = 1200;

// Cycle n (from 1) samples at Unix second n, with name "アプリ n" on even
// cycles and none on odd ones. Safe to call from any thread.
struct CountingProbes {
  std::atomic<int> clock_reads{0};
  probes_double::ProbesDouble probes;

  CountingProbes() {
    probes.idle = probes_double::idle_ms(5000);
    probes.next_window = [this]() -> probes_double::WindowAnswer {
      const int n = clock_reads.load() + 1;  // the clock read of this cycle comes next
      if (n % 2 == 1) return activity::ForegroundWindow{"", "untitled"};
      return activity::ForegroundWindow{"アプリ " + std::to_string(n), "title"};
    };
    probes.next_clock = [this] { return std::uint64_t(++clock_reads); };
  }
};

// What every read must show, however it interleaves with the appends.
void expect_consistent(const std::vector<ActivitySnapshot>& list) {
  ASSERT_LE(list.size(), activity::kMaxSnapshots);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ActivitySnapshot& s = list[i];
    if (i > 0) {
      ASSERT_EQ(s.timestamp, list[i - 1].timestamp + 1);
    }
    ASSERT_EQ(s.idle_seconds, 5u);
    if (s.timestamp % 2 == 0) {
      ASSERT_EQ(s.app_name, "アプリ " + std::to_string(s.timestamp));
    } else {
      ASSERT_FALSE(s.app_name.has_value());
    }
  }
}

TEST(CollectorConcurrencyTest, ReadsDuringAppendsSeeWholeOrderedHistories) {
  // The sampling thread is detached and outlives this test, so everything it
  // touches lives until the process ends.
  static CountingProbes counting;
  auto& probes = counting.probes;
  static std::atomic<int> cycles_done{0};
  static const activity::ActivityCollector collector = activity::ActivityCollector::create();

  activity::SamplingOptions options;
  options.sleep = [](std::chrono::milliseconds) {
    if (cycles_done.fetch_add(1) < kCycles) {
      std::this_thread::yield();
      return;
    }
    // Finished: park for good, as the real thread would between cycles.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  };
  activity::start_sampling(collector.snapshots, probes, std::move(options));

  const activity::CollectorLookup lookup = [] { return &collector; };
  std::atomic<bool> failed{false};
  auto reader = [&] {
    while (counting.clock_reads.load() < kCycles) {
      const auto list = activity::get_snapshots(collector);
      expect_consistent(list);
      const auto json = activity::dispatch("get_activity_snapshots", lookup, probes);
      if (!json || !json->has_value() || json->value().front() != '[') failed = true;
      if (testing::Test::HasFatalFailure()) return;
      std::this_thread::yield();  // let the sampler in; an unfair mutex would starve it
    }
  };
  std::thread other_reader(reader);
  reader();
  other_reader.join();
  EXPECT_FALSE(failed);

  // The last append may still be in flight when the clock read is seen.
  while (activity::get_snapshots(collector).size() < activity::kMaxSnapshots ||
         activity::get_snapshots(collector).back().timestamp < std::uint64_t(kCycles)) {
    std::this_thread::yield();
  }
  const auto final_list = activity::get_snapshots(collector);
  expect_consistent(final_list);
  EXPECT_EQ(final_list.size(), activity::kMaxSnapshots);
  EXPECT_EQ(final_list.back().timestamp, std::uint64_t(kCycles));
  EXPECT_FALSE(collector.snapshots->poisoned());
}

}  // namespace
