// The foreground-window and idle-time probes.
//
// The folding of empty texts and failures lives here; the desktop is reached
// through DesktopProbes, which each platform backend implements in the
// units its desktop speaks (a tick counter, a compositor's notifications, a
// session-bus call) and hands back already converted.
#pragma once

#include <cstdint>
#include <string>

#include "activity/records.hpp"
#include "base/expected.hpp"

namespace activity {

/// An idle duration with millisecond resolution.
struct IdleDuration {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  ///< a multiple of 1000000, below 1e9

  bool operator==(const IdleDuration&) const = default;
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

  /// How long the user has not touched keyboard or pointer, or why that
  /// cannot be told.
  base::Expected<IdleDuration, std::string> read_idle_time() { return do_read_idle_time(); }

  /// The foreground window's display name and title, or an error.
  base::Expected<ForegroundWindow, std::string> query_foreground_window() {
    return do_query_foreground_window();
  }

  /// The system clock (UTC) in whole seconds since 1970-01-01, truncated;
  /// 0 for earlier instants.
  std::uint64_t unix_seconds() { return do_unix_seconds(); }

 private:
  virtual base::Expected<IdleDuration, std::string> do_read_idle_time() = 0;
  virtual base::Expected<ForegroundWindow, std::string> do_query_foreground_window() = 0;
  virtual std::uint64_t do_unix_seconds() = 0;
};

/// The probes of the platform this program was built for (defined by the
/// platform backend that CMake selects).
DesktopProbes& platform_probes();

inline constexpr const char* kIdleProbeFailure = "GetLastInputInfo failed";

/// A count of milliseconds as an idle duration.
constexpr IdleDuration idle_duration_from_milliseconds(std::uint64_t ms) {
  return {ms / 1000, static_cast<std::uint32_t>(ms % 1000) * 1000000u};
}

/// Current idle time, or the failure text "GetLastInputInfo failed".
base::Expected<IdleDuration, std::string> probe_idle_time(DesktopProbes& probes);
base::Expected<IdleDuration, std::string> probe_idle_time();

/// The current foreground window; a failed query gives both fields absent.
ActiveWindowInfo probe_active_window(DesktopProbes& probes);
ActiveWindowInfo probe_active_window();

}  // namespace activity
