// The arithmetic of the Windows desktop's two clocks, kept apart from the
// calls that read them so that it can be checked on any machine.
#pragma once

#include <cstdint>

#include "activity/probes.hpp"

namespace platform::windows {

/// Two reads of the 32-bit millisecond tick counter: now, then the last input.
struct IdleTicks {
  std::uint32_t tick_count = 0;       ///< read first
  std::uint32_t last_input_tick = 0;  ///< read second
};

/// Idle time from two tick reads, modulo 2^32: a wrap of the ~49.7-day
/// counter between the last input and now still gives the small true
/// difference.
constexpr activity::IdleDuration idle_duration_from_ticks(IdleTicks ticks) {
  const std::uint32_t idle_ms = ticks.tick_count - ticks.last_input_tick;
  return activity::idle_duration_from_milliseconds(idle_ms);
}

/// Whole seconds since the Unix epoch of a Windows file time (100 ns units
/// since 1601-01-01); 0 before 1970.
constexpr std::uint64_t unix_seconds_from_file_time(std::uint64_t file_time) {
  constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;  // 1970-01-01 in 100 ns since 1601
  constexpr std::uint64_t kFileTimeUnitsPerSecond = 10000000ULL;
  if (file_time < kUnixEpochAsFileTime) return 0;
  return (file_time - kUnixEpochAsFileTime) / kFileTimeUnitsPerSecond;
}

}  // namespace platform::windows
