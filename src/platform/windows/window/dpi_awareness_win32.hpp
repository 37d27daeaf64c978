// Per-monitor DPI awareness, set at run time (the manifest declares none).
#pragma once

#include <string_view>

namespace platform::windows {

/// The awareness that make_process_dpi_aware() managed to set.
enum class DpiAwareness { kPerMonitorV2, kPerMonitorV1, kPerMonitorShcore, kSystem, kUnaware };

std::string_view to_string(DpiAwareness a);

/// The four ways to ask, each a function looked up by name (nullptr where the
/// system lacks it). Each returns true when the system accepted the request.
struct DpiAwarenessCalls {
  bool (*set_context_v2)() = nullptr;       ///< SetProcessDpiAwarenessContext(PER_MONITOR_AWARE_V2)
  bool (*set_context_v1)() = nullptr;       ///< SetProcessDpiAwarenessContext(PER_MONITOR_AWARE)
  bool (*set_shcore_per_monitor)() = nullptr;  ///< shcore SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE)
  bool (*set_system_aware)() = nullptr;     ///< SetProcessDPIAware
};

/// The calls this system offers.
DpiAwarenessCalls system_dpi_awareness_calls();

/// Tries v2, v1, shcore, system in that order and stops at the first that
/// the system accepts.
DpiAwareness apply_dpi_awareness(const DpiAwarenessCalls& calls);

/// Makes the process DPI aware once; later calls return the first result.
DpiAwareness make_process_dpi_aware();

}  // namespace platform::windows
