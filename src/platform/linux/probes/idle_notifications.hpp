// Idle time from a compositor's idle and resume notifications.
//
// Wayland compositors do not report an idle time; they notify a client once
// no input has arrived for a timeout the client chose, and again at the
// next input. With a short timeout the idle time is known to the
// millisecond while idle (the timeout plus the time since the notification)
// and is below the timeout otherwise, which the whole seconds the program
// reports round to 0 when the timeout is at most a second.
#pragma once

#include <chrono>

#include "activity/probes.hpp"

namespace platform::linux_ {

class IdleNotifications {
 public:
  using Clock = std::chrono::steady_clock;

  /// `timeout`: the idle timeout asked of the compositor.
  explicit IdleNotifications(std::chrono::milliseconds timeout) : timeout_(timeout) {}

  /// The compositor said the user has been idle for the timeout.
  void idled(Clock::time_point at);
  /// The compositor said input arrived.
  void resumed(Clock::time_point at);

  /// The idle time at `now`: 0 before the first notification and after a
  /// resume, the timeout plus the time since the idle notification after
  /// one (never less than the timeout, should `now` precede it).
  activity::IdleDuration idle_at(Clock::time_point now) const;

 private:
  std::chrono::milliseconds timeout_;
  bool idle_ = false;
  Clock::time_point idle_since_{};  ///< when the idle notification arrived
};

}  // namespace platform::linux_
