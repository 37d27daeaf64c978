// What one window does when its top document stops answering (a script in
// an endless loop, a page stuck in a synchronous call): after a few seconds
// of it the window shows the program's own bar, "the page is not responding",
// with Wait and Reload; the bar goes when the page answers again. A page that
// is only busy for a moment shows nothing.
//
// A plain state machine like CrashRecovery: the backend reports what the
// engine tells it (Windows: the unresponsive kind of ProcessFailed, raised
// every few seconds while it lasts; Linux: the program's own ping to the page
// going unanswered), passes the time, shows or hides the bar as told and
// carries out the user's choice. Reload ends the content process; the end is
// then the crash policy's (EngineEnd::unresponsive): counted with the
// crashes, the page loaded again or the message page shown.
#pragma once

#include <chrono>
#include <optional>

namespace shell {

class HangWatch {
 public:
  using Clock = std::chrono::steady_clock;

  /// Unresponsive this long (from the first report of a spell) shows the bar.
  static constexpr std::chrono::seconds kShowAfter{3};
  /// No report for this long ends a spell whose backend only reports the
  /// hang, never the recovery (the engine raises it every few seconds).
  static constexpr std::chrono::seconds kQuiet{8};
  /// After Wait, the bar comes back only if the hang lasts this much longer.
  static constexpr std::chrono::seconds kWaitAgain{10};

  enum class Bar { unchanged, show, hide };
  enum class Choice { wait, reload };
  enum class Action {
    none,
    end_page,  ///< end the content process; report the end to the crash policy
  };

  /// The top document has not answered, as of `now`.
  Bar on_unresponsive(Clock::time_point now);
  /// The top document answered.
  Bar on_responsive(Clock::time_point now);
  /// Time passes: a spell with no report for kQuiet is over.
  Bar on_tick(Clock::time_point now);
  /// A new top-level document committed (a reload, a navigation, the
  /// engine's or the program's own page): whatever hung is gone.
  Bar on_committed();
  /// The user pressed a button of the bar. The bar goes either way.
  Action on_choice(Choice choice, Clock::time_point now);

  bool showing() const { return showing_; }

 private:
  Bar end_spell();

  std::optional<Clock::time_point> since_;  // first report of the current spell
  Clock::time_point last_{};                // the spell's latest report
  Clock::time_point show_at_{};             // when the spell shows the bar
  bool showing_ = false;
};

}  // namespace shell
