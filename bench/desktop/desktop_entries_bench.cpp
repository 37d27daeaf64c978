// The cost of naming the foreground application from the desktop entries:
// the baseline reads every installed entry for each query (what the probe
// did before the cache), the cached lookup reads them once. Both run here,
// on this system's entries, and the ratio is printed.
//
//   build/<dir>/bench/desktop/hm_desktop_entries_bench [queries]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/probes/desktop_entries_gtk.hpp"

namespace {

using platform::linux_::WindowOwner;

template <class F>
double microseconds_per_query(int queries, F&& query) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < queries; ++i) query();
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / queries;
}

}  // namespace

int main(int argc, char** argv) {
  const int queries = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::size_t installed = platform::linux_::load_desktop_entries().size();
  std::printf("desktop entries installed: %zu\n", installed);

  // A window no entry names: every pass of the match runs, the worst case.
  const WindowOwner unknown{"no-such-instance", "NoSuchClass", "/nonexistent/program"};
  // A window whose entry is found by its id, as most are.
  const WindowOwner by_id{"org.gnome.Terminal", "Gnome-terminal", ""};

  for (const auto& [label, owner] : {std::pair{"unmatched", unknown}, std::pair{"matched by id", by_id}}) {
    std::string sink;
    const double baseline = microseconds_per_query(queries, [&] {
      const auto entries = platform::linux_::load_desktop_entries();
      const auto index = platform::linux_::match_desktop_entry(entries, owner, platform::linux_::resolve_program);
      sink = index ? entries[*index].name : std::string();
    });
    (void)platform::linux_::desktop_display_name(owner);  // the one load, outside the timing
    const double cached =
        microseconds_per_query(queries, [&] { sink = platform::linux_::desktop_display_name(owner); });
    std::printf("%-14s read every entry: %9.1f us/query   cached: %9.1f us/query   ratio %.1fx\n", label, baseline,
                cached, cached > 0 ? baseline / cached : 0.0);
  }
  return 0;
}
