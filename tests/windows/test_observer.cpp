// The test build's observer of the Windows backend: a short engine start
// bound, so that the test of a runtime that never completes a creation need
// not wait a minute. Linked into harumona-agent-test only; it installs
// itself before main() runs.
#include "platform/windows/backend/observer_win32.hpp"

namespace {

class TestObserver final : public platform::windows::ObserverWin32 {
 public:
  std::optional<std::chrono::milliseconds> engine_start_bound() override { return std::chrono::seconds(8); }
};

const bool installed = [] {
  platform::windows::install_observer(new TestObserver);
  return true;
}();

}  // namespace
