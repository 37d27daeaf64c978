// Soak of the activity collector: the real sampling thread, with its sleep
// taken out, runs a given number of cycles while reader threads copy the
// history and serialise it as the page command does. Checks, on every read,
// that the history holds at most 1000 records in sampling order, and at the
// end exactly the last 1000; samples the process's resident memory.
//
//   hm_collector_soak [--cycles N] [--readers R] [--stride S] [--max-growth-kib K]
//
// Each reader reads again once the sampler has gone S cycles further
// (default 20), so reads are spread over the whole run instead of crowding
// the lock, as page calls would be.
// Prints its figures; exits 1 when a check failed or, with --max-growth-kib,
// when resident memory grew by more than K KiB after warm-up (the first
// tenth of the cycles, or 2000 if that is more).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "activity/collector.hpp"
#include "activity/commands.hpp"
#include "base/json.hpp"
#include "probes_double.hpp"

namespace {

// Cycle n (from 1) samples at Unix second n, idle n % 97 seconds, and a
// name long enough to live on the heap on even cycles (none on odd ones).
// Only the sampling thread calls the probes.
struct CycleProbes {
  std::uint64_t cycle = 0;
  probes_double::ProbesDouble probes;

  CycleProbes() {
    probes.next_idle = [this] {
      ++cycle;
      return probes_double::idle_ms((cycle % 97) * 1000 + 999);
    };
    probes.next_window = [this]() -> probes_double::WindowAnswer {
      if (cycle % 2 == 1) return probes_double::failure("no foreground window");
      return activity::ForegroundWindow{"アプリケーション " + std::to_string(cycle), "a title that is dropped"};
    };
    probes.next_clock = [this] { return cycle; };
  }
};

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

bool consistent(const std::vector<activity::ActivitySnapshot>& list) {
  if (list.size() > activity::kMaxSnapshots) return false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& s = list[i];
    if (i > 0 && s.timestamp != list[i - 1].timestamp + 1) return false;
    if (s.idle_seconds != s.timestamp % 97) return false;
    if ((s.timestamp % 2 == 0) != s.app_name.has_value()) return false;
    if (s.app_name && *s.app_name != "アプリケーション " + std::to_string(s.timestamp)) return false;
  }
  return true;
}

struct Options {
  std::uint64_t cycles = 100000;
  int readers = 2;
  std::uint64_t stride = 20;
  long max_growth_kib = -1;
};

bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (arg == "--cycles") {
      o.cycles = std::strtoull(value, nullptr, 10);
    } else if (arg == "--readers") {
      o.readers = std::atoi(value);
    } else if (arg == "--stride") {
      o.stride = std::strtoull(value, nullptr, 10);
    } else if (arg == "--max-growth-kib") {
      o.max_growth_kib = std::strtol(value, nullptr, 10);
    } else {
      return false;
    }
  }
  return o.cycles >= activity::kMaxSnapshots && o.readers >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parse_options(argc, argv, opt)) {
    std::fprintf(stderr, "usage: %s [--cycles N>=1000] [--readers R] [--stride S] [--max-growth-kib K]\n",
                 argv[0]);
    return 2;
  }

  // The sampling thread is detached and never ends; what it uses lives for
  // the whole process.
  static CycleProbes cycles;
  auto& probes = cycles.probes;
  static std::atomic<std::uint64_t> started{0};
  static std::mutex parked_mu;
  static std::condition_variable parked;
  static std::uint64_t limit = 0;
  limit = opt.cycles;
  const activity::ActivityCollector collector = activity::ActivityCollector::create();

  activity::SamplingOptions sampling;
  sampling.sleep = [](std::chrono::milliseconds) {
    // The accelerated sleep: no wait, and a yield now and then so that the
    // readers, which wait for the sampler to move on, get their turn on a
    // busy machine. After the last cycle the thread parks for good.
    if (started.load() < limit) {
      if (started.fetch_add(1) % 64 == 0) std::this_thread::yield();
      return;
    }
    std::unique_lock lock(parked_mu);
    parked.wait(lock, [] { return false; });
  };

  const auto t0 = std::chrono::steady_clock::now();
  activity::start_sampling(collector.snapshots, probes, std::move(sampling));

  std::atomic<bool> done{false};
  std::atomic<bool> bad{false};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  const activity::CollectorLookup lookup = [&collector] { return &collector; };
  for (int r = 0; r < opt.readers; ++r) {
    readers.emplace_back([&, r] {
      for (long n = 0; !done; ++n) {
        if (!consistent(activity::get_snapshots(collector))) bad = true;
        // Every eighth read goes the page command's way, serialised; every
        // 64th answer is parsed back.
        if (n % 8 == static_cast<long>(r % 8)) {
          auto answer = activity::dispatch("get_activity_snapshots", lookup, probes);
          if (!answer || !answer->has_value()) {
            bad = true;
          } else if (n % 64 == 0) {
            auto parsed = base::json::parse(answer->value());
            if (!parsed || !parsed->is_array() || parsed->as_array().size() > activity::kMaxSnapshots) bad = true;
          }
        }
        ++reads;
        const std::uint64_t next = started.load() + opt.stride;
        while (!done && started.load() < next) std::this_thread::yield();
      }
    });
  }

  // Resident memory after warm-up, then its peak until the end.
  const std::uint64_t warmup = std::max<std::uint64_t>(opt.cycles / 10, 2000);
  long warm_rss = -1, peak_rss = -1;
  for (;;) {
    const std::uint64_t n = started.load();
    const long rss = rss_kib();
    if (warm_rss < 0 && n >= std::min(warmup, opt.cycles)) warm_rss = rss;
    if (warm_rss >= 0) peak_rss = std::max(peak_rss, rss);
    // The last cycle has appended once the sampler is parked and the
    // history shows its record.
    if (n >= opt.cycles) {
      const auto list = activity::get_snapshots(collector);
      if (!list.empty() && list.back().timestamp == opt.cycles) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  done = true;
  for (auto& t : readers) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  const auto final_list = activity::get_snapshots(collector);
  const bool final_ok = consistent(final_list) && final_list.size() == activity::kMaxSnapshots &&
                        final_list.front().timestamp == opt.cycles - activity::kMaxSnapshots + 1 &&
                        final_list.back().timestamp == opt.cycles && !collector.snapshots->poisoned();
  const long growth = peak_rss - warm_rss;
  std::printf("collector soak: %llu cycles, %d readers, %ld reads in %.2f s\n",
              static_cast<unsigned long long>(opt.cycles), opt.readers, reads.load(), seconds);
  std::printf("history: %zu records, first %llu, last %llu, order %s\n", final_list.size(),
              final_list.empty() ? 0ULL : static_cast<unsigned long long>(final_list.front().timestamp),
              final_list.empty() ? 0ULL : static_cast<unsigned long long>(final_list.back().timestamp),
              bad || !final_ok ? "BROKEN" : "kept on every read");
  std::printf("resident memory: %ld KiB after warm-up (%llu cycles), peak %ld KiB after it, growth %ld KiB\n",
              warm_rss, static_cast<unsigned long long>(warmup), peak_rss, growth);

  int status = 0;
  if (bad || !final_ok) status = 1;
  if (opt.max_growth_kib >= 0 && growth > opt.max_growth_kib) {
    std::printf("resident memory grew by %ld KiB, more than %ld KiB\n", growth, opt.max_growth_kib);
    status = 1;
  }
  // Leave the way the program does: the sampling thread is still parked
  // and the process-wide objects it uses must not be destroyed under it.
  std::fflush(nullptr);
  std::_Exit(status);
}
