// The test build's observer of the Windows backend, linked into
// harumona-agent-test only; it installs itself before main() runs:
// - a short engine start bound, so that the test of a runtime that never
//   completes a creation need not wait a minute;
// - with HARUMONA_TEST_PRIVATE_PROFILE=1, every window in a private profile
//   (the shipped configuration has none);
// - with HARUMONA_TEST_OBSERVER_LOG=<file>, one JSON line per caption theme
//   set, appended to that file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/windows/backend/observer_win32.hpp"

namespace {

class TestObserver final : public platform::windows::ObserverWin32 {
 public:
  std::optional<std::chrono::milliseconds> engine_start_bound() override { return std::chrono::seconds(8); }

  void window_config(config::WindowConfig& config) override {
    const char* on = std::getenv("HARUMONA_TEST_PRIVATE_PROFILE");
    if (on != nullptr && std::string(on) == "1") config.incognito = true;
  }

  void caption_theme(HWND window, bool dark, HRESULT result) override {
    const char* path = std::getenv("HARUMONA_TEST_OBSERVER_LOG");
    if (path == nullptr || *path == '\0') return;
    if (FILE* f = std::fopen(path, "ab")) {
      std::fprintf(f, "{\"event\":\"caption_theme\",\"window\":%lld,\"dark\":%s,\"result\":%ld}\n",
                   static_cast<long long>(reinterpret_cast<INT_PTR>(window)), dark ? "true" : "false",
                   static_cast<long>(result));
      std::fclose(f);
    }
  }
};

const bool installed = [] {
  platform::windows::install_observer(new TestObserver);
  return true;
}();

}  // namespace
