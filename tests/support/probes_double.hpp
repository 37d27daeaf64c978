// The one stand-in for the desktop that tests, fuzzers and benchmarks give
// the activity code in place of the platform's probes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "activity/probes.hpp"

namespace probes_double {

using IdleAnswer = base::Expected<activity::IdleDuration, std::string>;
using WindowAnswer = base::Expected<activity::ForegroundWindow, std::string>;

/// 2024-01-01T00:00:00Z, a clock value far from 0 and from the epoch.
inline constexpr std::uint64_t kNewYear2024 = 1704067200;

/// Answers with the fixed values below, or with what the matching `next_`
/// function returns when one is set (answers that change from call to
/// call). `on_call` hears of each call ("idle", "window", "clock") before it
/// is answered. Set everything before the double is shared between threads;
/// the double itself then only reads, so concurrent calls are as safe as
/// the functions given.
class ProbesDouble final : public activity::DesktopProbes {
 public:
  IdleAnswer idle = activity::IdleDuration{};
  WindowAnswer window = activity::ForegroundWindow{};
  std::uint64_t unix_time = 0;

  std::function<IdleAnswer()> next_idle;
  std::function<WindowAnswer()> next_window;
  std::function<std::uint64_t()> next_clock;
  std::function<void(const char*)> on_call;

 private:
  void heard(const char* what) {
    if (on_call) on_call(what);
  }
  IdleAnswer do_read_idle_time() override {
    heard("idle");
    return next_idle ? next_idle() : idle;
  }
  WindowAnswer do_query_foreground_window() override {
    heard("window");
    return next_window ? next_window() : window;
  }
  std::uint64_t do_unix_seconds() override {
    heard("clock");
    return next_clock ? next_clock() : unix_time;
  }
};

/// An idle answer of `ms` milliseconds.
inline IdleAnswer idle_ms(std::uint64_t ms) { return activity::idle_duration_from_milliseconds(ms); }

/// A failed answer.
inline base::Unexpected<std::string> failure(const char* text = "query failed") {
  return base::Unexpected(std::string(text));
}

}  // namespace probes_double
