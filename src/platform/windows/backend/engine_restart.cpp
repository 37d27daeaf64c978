/*
 * Turns the exit reports of one engine's views into a single restart, and picks what each window
 * loads.
 */
#include "platform/windows/backend/engine_restart.hpp"

#include <utility>

namespace platform::windows {

std::function<void(EngineRestart::Decision)> EngineRestart::reporter(std::string label) {
  return [this, label = std::move(label), engine = engine_](Decision decision) {
    // The first report bumps engine_, so the others, which carry the old generation, stop here.
    if (engine != engine_) return;  // an earlier report restarted it
    ++engine_;
    restart_(label, std::move(decision));
  };
}

EngineRestart::Load EngineRestart::after_restart(bool reporter, const Decision& reported, const std::string& shown) {
  Load load;
  load.decision = reporter ? reported : Decision{Decision::Action::reload, shown, {}};
  // An ignore decision, or one with no address, means the window loads its first address.
  load.first_address = load.decision.action == Decision::Action::ignore || load.decision.address.empty();
  return load;
}

}  // namespace platform::windows
