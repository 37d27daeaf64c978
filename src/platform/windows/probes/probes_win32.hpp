// The Win32 desktop probes, and the pieces of them that tests call directly.
#pragma once

#include <cstdint>
#include <string>

#include "activity/probes.hpp"
#include "platform/windows/probes/probe_time_win32.hpp"

namespace platform::windows {

/// GetTickCount, then GetLastInputInfo; GetForegroundWindow and its owner's
/// file description; GetSystemTimePreciseAsFileTime.
class ProbesWin32 final : public activity::DesktopProbes {
 public:
  /// The two tick reads behind read_idle_time(); fails when GetLastInputInfo does.
  static base::Expected<IdleTicks, std::string> read_idle_ticks();
  /// The clock behind unix_seconds(), as a file time.
  static std::uint64_t system_time_as_file_time();

 private:
  base::Expected<activity::IdleDuration, std::string> do_read_idle_time() override;
  base::Expected<activity::ForegroundWindow, std::string> do_query_foreground_window() override;
  std::uint64_t do_unix_seconds() override;
};

/// The FileDescription of an executable's version resource, in the first
/// language of its translation table; empty when it has none.
std::string file_description(const std::wstring& path);

/// The full image path of a process, empty when it cannot be inspected.
std::wstring process_image_path(unsigned long process_id);

/// Which clock system_time_as_file_time() reads.
enum class SystemClock { precise, coarse };
SystemClock system_clock_in_use();

}  // namespace platform::windows
