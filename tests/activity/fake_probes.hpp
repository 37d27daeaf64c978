// Scriptable DesktopProbes for the activity tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "activity/probes.hpp"

namespace activity_test {

constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;

/// Answers with fixed values; every call is appended to `calls` and runs
/// `on_call` first (tests use it to look at the history mid-cycle).
class FakeProbes : public activity::DesktopProbes {
 public:
  base::Expected<activity::IdleTicks, std::string> idle = activity::IdleTicks{0, 0};
  base::Expected<activity::ForegroundWindow, std::string> window = activity::ForegroundWindow{};
  std::uint64_t file_time = kUnixEpochAsFileTime;
  std::vector<std::string> calls;
  std::function<void()> on_call;

 private:
  void note(const char* what) {
    calls.emplace_back(what);
    if (on_call) on_call();
  }
  base::Expected<activity::IdleTicks, std::string> do_read_idle_ticks() override {
    note("idle");
    return idle;
  }
  base::Expected<activity::ForegroundWindow, std::string> do_query_foreground_window() override {
    note("window");
    return window;
  }
  std::uint64_t do_system_time_as_file_time() override {
    note("clock");
    return file_time;
  }
};

inline base::Unexpected<std::string> failure(const char* text = "query failed") {
  return base::Unexpected(std::string(text));
}

}  // namespace activity_test
