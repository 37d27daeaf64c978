/*
 * Tracks one hang spell per window. since_ marks the spell's first report and stays set until
 * end_spell clears it, show_at_ holds when the bar is due, and showing_ says whether the bar is
 * up.
 */
#include "shell/policy/hang_watch.hpp"

namespace shell {

// Only the first report of a spell sets the deadline; later ones just move last_. Example: reports
// at 0, 2 and 3 s show the bar at the 3 s report (3 ≥ 0 + 3).
HangWatch::Bar HangWatch::on_unresponsive(Clock::time_point now) {
  if (!since_) {
    since_ = now;
    show_at_ = now + kShowAfter;
  }
  last_ = now;
  if (!showing_ && now >= show_at_) {
    showing_ = true;
    return Bar::show;
  }
  return Bar::unchanged;
}

HangWatch::Bar HangWatch::on_responsive(Clock::time_point) { return end_spell(); }

HangWatch::Bar HangWatch::on_tick(Clock::time_point now) {
  if (since_ && now - last_ >= kQuiet) return end_spell();
  return Bar::unchanged;
}

HangWatch::Bar HangWatch::on_committed() { return end_spell(); }

HangWatch::Action HangWatch::on_choice(Choice choice, Clock::time_point now) {
  showing_ = false;
  if (choice == Choice::reload) {
    since_.reset();
    return Action::end_page;
  }
  // The page keeps running; if it is still stuck a while later, ask again.
  if (since_) show_at_ = now + kWaitAgain;
  return Action::none;
}

HangWatch::Bar HangWatch::end_spell() {
  since_.reset();
  if (!showing_) return Bar::unchanged;
  showing_ = false;
  return Bar::hide;
}

}  // namespace shell
