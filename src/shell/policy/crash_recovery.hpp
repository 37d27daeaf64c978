// What one window does when the engine process behind its top document
// ends under it: load the page again at once, in the same profile, and when
// that keeps happening show the program's own message page instead of
// reloading in a loop. A plain state machine like LoadRecovery: the backend
// reports what the engine tells it, passes the time, and carries out the
// decision.
//
// Page calls in flight in the dead document end with it: the backend drops
// the document's registrations when it reports the end, and nothing of the
// old document is answered into the new one.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace shell {

/// Why the engine process behind a window's top document ended.
enum class EngineEnd {
  crashed,         ///< the content process crashed or was killed
  out_of_memory,   ///< the engine ended it for going past its memory limit
  browser_exited,  ///< the whole engine (its browser process) exited
  requested,       ///< the program asked for it: not a failure
};

/// Stable short name, e.g. "out_of_memory" (traces, tests).
std::string_view engine_end_name(EngineEnd reason);

/// The reason in one line, Japanese then English.
std::string_view engine_end_text(EngineEnd reason);

class CrashRecovery {
 public:
  using Clock = std::chrono::steady_clock;

  /// Ends reloaded at once within one window of time; the next one in the
  /// same window shows the message page.
  static constexpr std::size_t kReloadsAllowed = 3;
  static constexpr std::chrono::seconds kWindow{60};

  struct Decision {
    enum class Action {
      ignore,        ///< nothing to do
      reload,        ///< load `address` again
      show_message,  ///< show `page_html` in place of `address`, reload nothing
    };
    Action action = Action::ignore;
    std::string address;
    std::string page_html;
  };

  /// The process behind the top document ended for `reason` at `now`;
  /// `address` is the window's current top-level address ("" when nothing
  /// was loaded yet: nothing is reloaded).
  Decision on_ended(EngineEnd reason, std::string_view address, Clock::time_point now);

  /// A top-level document committed under `address`. The first commit after
  /// a show_message decision, under its address, is the message page; any
  /// other commit means the page is back.
  void on_committed(std::string_view address);

  /// True while the committed document is the message page.
  bool showing_message() const { return shown_; }
  /// Failures counted in the window that ended at the last report.
  std::size_t recent_failures() const { return ends_.size(); }

 private:
  std::deque<Clock::time_point> ends_;
  std::string message_address_;  // set while the message page is asked for or shown
  EngineEnd message_reason_ = EngineEnd::crashed;
  bool pending_ = false;
  bool shown_ = false;
};

}  // namespace shell
