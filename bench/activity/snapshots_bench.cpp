// get_activity_snapshots on a full history: copy under the lock, then
// serialise. The baseline does the same copy and builds and dumps the records
// with nlohmann::ordered_json. The ratio of the two is printed at the end.
//
//   build/<dir>/bench/activity/hm_activity_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "activity/collector.hpp"
#include "activity/commands.hpp"

namespace {

activity::ActivityCollector full_history() {
  // What a working day's foreground windows look like: ASCII and Japanese
  // names, and now and then no name at all.
  static const char* const kNames[] = {
      "Google Chrome", "Microsoft Edge", "エクスプローラー", "メモ帳", "Visual Studio Code",
      "Microsoft Teams", "Slack", "ハルモナAIエージェント", nullptr, "Microsoft Word",
      "Windows エクスプローラー", "Microsoft Excel", "LINE", "電卓",
  };
  auto collector = activity::ActivityCollector::create();
  for (std::size_t i = 0; i < activity::kMaxSnapshots; ++i) {
    const char* name = kNames[i % std::size(kNames)];
    collector.snapshots->append({1767225600 + 30 * i, (i * 7) % 600,
                                 name ? std::optional<std::string>(name) : std::nullopt});
  }
  return collector;
}

const activity::ActivityCollector& history() {
  static const activity::ActivityCollector collector = full_history();
  return collector;
}

std::string nlohmann_snapshots(const activity::ActivityCollector& collector) {
  const std::vector<activity::ActivitySnapshot> copy = activity::get_snapshots(collector);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& s : copy) {
    nlohmann::ordered_json record;
    record["timestamp"] = s.timestamp;
    record["idle_seconds"] = s.idle_seconds;
    record["app_name"] = s.app_name ? nlohmann::ordered_json(*s.app_name) : nlohmann::ordered_json(nullptr);
    list.push_back(std::move(record));
  }
  return list.dump();
}

void BM_GetActivitySnapshots(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(activity::get_activity_snapshots(history()));
}
BENCHMARK(BM_GetActivitySnapshots);

void BM_Baseline_NlohmannOrderedJson(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann_snapshots(history()));
}
BENCHMARK(BM_Baseline_NlohmannOrderedJson);

// The part of the command that holds the history lock.
void BM_CopyUnderLock(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(activity::get_snapshots(history()));
}
BENCHMARK(BM_CopyUnderLock);

// Keeps each run's CPU time per iteration so main() can print the ratios
// (CPU time, because the machine is shared and wall time swings with load).
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  RecordingReporter() : ConsoleReporter(OO_Tabular) {}  // no colour codes: the figures end up in logs
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration) ns[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Both writers must produce the very same text, or the comparison is moot.
  if (activity::get_activity_snapshots(history()) != nlohmann_snapshots(history())) {
    std::fprintf(stderr, "our JSON and the baseline's differ\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto get = [&](const char* name) {
    const auto it = reporter.ns.find(name);
    return it == reporter.ns.end() ? 0.0 : it->second;
  };
  const double ours = get("BM_GetActivitySnapshots");
  const double baseline = get("BM_Baseline_NlohmannOrderedJson");
  const double copy = get("BM_CopyUnderLock");
  // The reporter writes to std::cout; stay on the same stream so the lines keep their order.
  std::cout.setf(std::ios::fixed);
  std::cout.precision(1);
  if (ours > 0 && baseline > 0) {
    std::cout << "\nCPU time per call. get_activity_snapshots, 1000 records: " << ours / 1000 << " us; nlohmann::ordered_json baseline: "
              << baseline / 1000 << " us; speed-up " << baseline / ours << "x (goal >= 3x)\n";
  }
  if (ours > 0 && copy > 0) {
    std::cout << "history lock held for the copy only: " << copy / 1000 << " us of " << ours / 1000 << " us ("
              << 100 * copy / ours << "%)\n";
  }
  std::cout.flush();
  return 0;
}
