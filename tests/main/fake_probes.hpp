// Desktop probes with fixed answers, for start-up tests.
#pragma once

#include "activity/probes.hpp"

namespace program::testing {

class FakeProbes final : public activity::DesktopProbes {
 public:
  /// 42 s idle, "Editor" / "notes.txt" in front, 2024-01-01T00:00:00Z.
  base::Expected<activity::IdleTicks, std::string> do_read_idle_ticks() override {
    return activity::IdleTicks{100000, 58000};
  }
  base::Expected<activity::ForegroundWindow, std::string> do_query_foreground_window() override {
    return activity::ForegroundWindow{"Editor", "notes.txt"};
  }
  std::uint64_t do_system_time_as_file_time() override { return 133485408000000000ull; }
};

}  // namespace program::testing
