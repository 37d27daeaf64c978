// Rate of the session's probes on their own, one thread and two threads sharing
// the connection (the sampling thread and the page-call thread do).
//
//   hm-probe-rate [calls]    prints "idle_calls_per_s ..." lines
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "activity/probes.hpp"

namespace {

double idle_rate(int calls, int threads) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  int failures = 0;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      int bad = 0;
      for (int i = 0; i < calls / threads; ++i) {
        if (!activity::platform_probes().read_idle_time()) ++bad;
      }
      if (t == 0) failures = bad;
    });
  }
  for (auto& th : pool) th.join();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (failures > 0) std::fprintf(stderr, "%d idle probes failed\n", failures);
  return calls / secs;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 5000;
  if (!activity::platform_probes().read_idle_time()) {
    std::fprintf(stderr, "the session offers no idle time\n");
    return 1;
  }
  std::printf("idle_calls_per_s_1_thread %.0f\n", idle_rate(calls, 1));
  std::printf("idle_calls_per_s_2_threads %.0f\n", idle_rate(calls, 2));
  const auto start = std::chrono::steady_clock::now();
  const int fg_calls = 200;
  for (int i = 0; i < fg_calls; ++i) (void)activity::platform_probes().query_foreground_window();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("foreground_calls_per_s %.0f\n", fg_calls / secs);
  const auto fg = activity::platform_probes().query_foreground_window();
  if (fg) std::printf("foreground \"%s\" \"%s\"\n", fg->display_name.c_str(), fg->title.c_str());
  return 0;
}
