#include "activity/probes.hpp"

namespace activity {

IdleDuration idle_duration_from_ticks(IdleTicks ticks) {
  // Unsigned 32-bit subtraction: a wrap of the ~49.7-day tick counter
  // between the last input and now still gives the small true difference.
  const std::uint32_t idle_ms = ticks.tick_count - ticks.last_input_tick;
  return {std::uint64_t{idle_ms} / 1000, (idle_ms % 1000) * 1000000u};
}

base::Expected<IdleDuration, std::string> probe_idle_time(DesktopProbes& probes) {
  auto ticks = probes.read_idle_ticks();
  // The platform's own error detail is dropped: callers only ever see this text.
  if (!ticks) return base::Unexpected(std::string(kIdleProbeFailure));
  return idle_duration_from_ticks(*ticks);
}

ActiveWindowInfo probe_active_window(DesktopProbes& probes) {
  auto window = probes.query_foreground_window();
  ActiveWindowInfo info;
  if (!window) return info;
  // Length only: a title of blanks is still a title.
  if (!window->display_name.empty()) info.app_name = std::move(window->display_name);
  if (!window->title.empty()) info.title = std::move(window->title);
  return info;
}

std::uint64_t unix_seconds_from_file_time(std::uint64_t file_time) {
  constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;  // 1970-01-01 in 100 ns since 1601
  constexpr std::uint64_t kFileTimeUnitsPerSecond = 10000000ULL;
  if (file_time < kUnixEpochAsFileTime) return 0;
  return (file_time - kUnixEpochAsFileTime) / kFileTimeUnitsPerSecond;
}

}  // namespace activity
