// The foreground-window and idle-time probes.
//
// The arithmetic and the folding of empty texts live here; the desktop is
// reached through DesktopProbes, which each platform backend implements.
#pragma once

#include <cstdint>
#include <string>

#include "activity/records.hpp"
#include "base/expected.hpp"

namespace activity {

/// Two reads of the 32-bit millisecond tick counter: now, then the last input.
struct IdleTicks {
  std::uint32_t tick_count = 0;       ///< read first
  std::uint32_t last_input_tick = 0;  ///< read second
};

/// What the foreground-window query reports; either text may be empty.
struct ForegroundWindow {
  std::string display_name;
  std::string title;
};

/// The platform's view of the user's desktop.
///
/// Plain public surface over per-platform implementations. Every call may run
/// on the sampling thread and on the page-call thread at the same time.
class DesktopProbes {
 public:
  virtual ~DesktopProbes() = default;

  /// The tick counter, then the tick of the last input. Fails when the
  /// last-input query fails.
  base::Expected<IdleTicks, std::string> read_idle_ticks() { return do_read_idle_ticks(); }

  /// The foreground window's display name and title, or an error.
  base::Expected<ForegroundWindow, std::string> query_foreground_window() {
    return do_query_foreground_window();
  }

  /// The system clock (UTC) as a Windows file time: 100 ns units since
  /// 1601-01-01. Saturates at 0 for earlier instants.
  std::uint64_t system_time_as_file_time() { return do_system_time_as_file_time(); }

 private:
  virtual base::Expected<IdleTicks, std::string> do_read_idle_ticks() = 0;
  virtual base::Expected<ForegroundWindow, std::string> do_query_foreground_window() = 0;
  virtual std::uint64_t do_system_time_as_file_time() = 0;
};

/// The probes of the platform this program was built for (defined by the
/// platform backend that CMake selects).
DesktopProbes& platform_probes();

/// An idle duration with millisecond resolution.
struct IdleDuration {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  ///< a multiple of 1000000, below 1e9

  bool operator==(const IdleDuration&) const = default;
};

inline constexpr const char* kIdleProbeFailure = "GetLastInputInfo failed";

/// Idle time from two tick reads, modulo 2^32.
IdleDuration idle_duration_from_ticks(IdleTicks ticks);

/// Current idle time, or the failure text "GetLastInputInfo failed".
base::Expected<IdleDuration, std::string> probe_idle_time(DesktopProbes& probes);
base::Expected<IdleDuration, std::string> probe_idle_time();

/// The current foreground window; a failed query gives both fields absent.
ActiveWindowInfo probe_active_window(DesktopProbes& probes);
ActiveWindowInfo probe_active_window();

/// Whole seconds since the Unix epoch of a Windows file time; 0 before 1970.
std::uint64_t unix_seconds_from_file_time(std::uint64_t file_time);

}  // namespace activity
