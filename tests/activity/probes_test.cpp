/*
 * Checks the pure conversions behind the activity probes and how the probe functions fold what a
 * ProbesDouble reports. Idle tick pairs and milliseconds become whole seconds plus nanoseconds,
 * and a failed idle read shows only a fixed message. Empty or failed window queries become absent
 * fields, and file times become Unix seconds clamped at zero. Each test runs a table of input and
 * expected pairs, so a new case needs only a new row.
 */
#include "activity/probes.hpp"

#include <gtest/gtest.h>

#include "platform/windows/probes/probe_time_win32.hpp"
#include "probes_double.hpp"

namespace {

using activity::IdleDuration;
using platform::windows::IdleTicks;
using probes_double::failure;
using probes_double::ProbesDouble;

// File times count 100-nanosecond units, so the cases below add 10000000 to this value for each
// Unix second.
constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;

// The Windows desktop's tick arithmetic is pure, so it is checked here on
// every build; the probe passes what its platform read through unchanged.
TEST(IdleTimeTest, TickArithmeticModulo2To32) {
  // The first field is the current tick and the second the last input tick, subtracted modulo
  // 2^32. For example, 16 - 4294967280 wraps to 32 ms, which is 0 s and 32000000 ns. {0, 1} wraps
  // to 4294967295 ms, the widest span.
  const std::pair<IdleTicks, IdleDuration> cases[] = {
      {{16, 4294967280u}, {0, 32000000}},  // counter wrapped after the last input
      {{700, 200}, {0, 500000000}},
      {{700, 700}, {0, 0}},
      {{61999, 1000}, {60, 999000000}},
      {{0, 1}, {4294967, 295000000}},  // the largest idle time the counter can express
  };
  for (const auto& [ticks, expected] : cases) {
    EXPECT_EQ(platform::windows::idle_duration_from_ticks(ticks), expected)
        << ticks.tick_count << " - " << ticks.last_input_tick;
    // The double is handed the already-converted duration, so this half checks only that
    // probe_idle_time passes it through unchanged.
    ProbesDouble probes;
    probes.idle = platform::windows::idle_duration_from_ticks(ticks);
    const auto probed = activity::probe_idle_time(probes);
    ASSERT_TRUE(probed.has_value());
    EXPECT_EQ(*probed, expected);
  }
}

// UINT64_MAX ends in 615, so dividing by 1000 gives the seconds and the remainder times 10^6 gives
// the nanoseconds with no overflow.
TEST(IdleTimeTest, MillisecondsSplitIntoSecondsAndNanoseconds) {
  const std::pair<std::uint64_t, IdleDuration> cases[] = {
      {0, {0, 0}}, {999, {0, 999000000}}, {1000, {1, 0}}, {86400001, {86400, 1000000}},
      {UINT64_MAX, {UINT64_MAX / 1000, 615000000}},
  };
  for (const auto& [ms, expected] : cases) EXPECT_EQ(activity::idle_duration_from_milliseconds(ms), expected) << ms;
}

TEST(IdleTimeTest, FailureCarriesOnlyTheFixedText) {
  ProbesDouble probes;
  // Whatever text the double's failure carries, the probe reports its own fixed message instead.
  probes.idle = failure("platform detail that must not leak");
  const auto probed = activity::probe_idle_time(probes);
  ASSERT_FALSE(probed.has_value());
  EXPECT_EQ(probed.error(), "GetLastInputInfo failed");
}

struct WindowCase {
  base::Expected<activity::ForegroundWindow, std::string> query;
  activity::ActiveWindowInfo expected;
};

TEST(ActiveWindowTest, EmptyTextsAndFailuresFoldToAbsent) {
  // A failed query leaves both fields absent, and so does an empty string. Only emptiness counts,
  // so blank or non-ASCII text is kept as it is.
  const WindowCase cases[] = {
      {failure(), {std::nullopt, std::nullopt}},
      {activity::ForegroundWindow{"", ""}, {std::nullopt, std::nullopt}},
      {activity::ForegroundWindow{"Notepad", ""}, {"Notepad", std::nullopt}},
      {activity::ForegroundWindow{"", "Untitled"}, {std::nullopt, "Untitled"}},
      {activity::ForegroundWindow{" ", " "}, {" ", " "}},  // length only: blanks are text
      {activity::ForegroundWindow{"メモ帳", "無題"}, {"メモ帳", "無題"}},
  };
  for (const WindowCase& c : cases) {
    ProbesDouble probes;
    probes.window = c.query;
    EXPECT_EQ(activity::probe_active_window(probes), c.expected);
  }
}

TEST(FileTimeTest, ConvertsToUnixSecondsAndClampsBefore1970) {
  // Seconds are truncated, and anything before the epoch clamps to zero. The UINT64_MAX row shows
  // the subtraction and division do not overflow.
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 0},
      {kUnixEpochAsFileTime - 1, 0},
      {kUnixEpochAsFileTime, 0},
      {kUnixEpochAsFileTime + 9999999, 0},  // truncated, not rounded
      {kUnixEpochAsFileTime + 10000000, 1},
      {kUnixEpochAsFileTime + 17000000000000000ULL, 1700000000},
      {UINT64_MAX, (UINT64_MAX - kUnixEpochAsFileTime) / 10000000},
  };
  for (const auto& [file_time, seconds] : cases) {
    EXPECT_EQ(platform::windows::unix_seconds_from_file_time(file_time), seconds) << file_time;
  }
}

}  // namespace
