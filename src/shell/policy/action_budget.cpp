#include "shell/policy/action_budget.hpp"

namespace shell {

ActionBudget::ActionBudget() { left_[index(ActionUse::kDownload)] = true; }

void ActionBudget::on_user_action(Millis now) {
  left_.fill(true);
  refused_.fill(0);
  acted_ = true;
  last_action_ = now;
}

bool ActionBudget::spend(ActionUse use, Millis now) {
  bool& left = left_[index(use)];
  bool allowed = left;
  if (use == ActionUse::kPrint) allowed = allowed && acted_ && now - last_action_ <= kActionAnswerWithin;
  if (allowed) left = false;
  return allowed;
}

bool ActionBudget::refuse(ActionUse use) { return ++refused_[index(use)] == 1; }

bool empty_window_inherits(Millis opened, Millis now) {
  return now >= opened && now - opened <= kActionAnswerWithin;
}

}  // namespace shell
