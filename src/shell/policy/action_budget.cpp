/*
 * Keeps, for each kind of use, a flag saying whether the last user action's purchase is unspent
 * and a count of refusals; on_user_action resets both together.
 */
#include "shell/policy/action_budget.hpp"

namespace shell {

ActionBudget::ActionBudget() { left_[index(ActionUse::kDownload)] = true; }

void ActionBudget::on_user_action() {
  left_.fill(true);
  refused_.fill(0);
}

bool ActionBudget::spend(ActionUse use) {
  bool& left = left_[index(use)];
  const bool allowed = left;
  if (allowed) left = false;
  return allowed;
}

bool ActionBudget::refuse(ActionUse use) { return ++refused_[index(use)] == 1; }

bool empty_window_inherits(Millis opened, Millis now) {
  return now >= opened && now - opened <= kActionAnswerWithin;
}

}  // namespace shell
