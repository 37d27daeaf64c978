// What one window does after its top-level load failed at the network
// level: show the message page, try again on a growing delay, and at once
// when the system reports the network back. A plain state machine: the
// backend feeds it the engine's events and carries out what it answers.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/load_failure.hpp"

namespace shell {

/// The delay before retry number `attempt` (0 for the first): 2 s, doubling,
/// at most 60 s.
std::chrono::milliseconds retry_delay(std::size_t attempt);

class LoadRecovery {
 public:
  /// What to do about a failure: show `page_html` in place of `address`, and
  /// call retry_due() after `retry_after`.
  struct Plan {
    std::string address;
    std::string page_html;
    std::chrono::milliseconds retry_after{};
  };

  /// A top-level load of `address` failed with `failure`; the backend is
  /// about to show the plan's page. The same address failing again moves the
  /// delay on; another address starts over.
  Plan on_failure(std::string_view address, const LoadFailure& failure);

  /// A top-level document was committed under `address`. The first commit
  /// after on_failure() under the failed address is the message page; any
  /// other ends the failure (the delay starts from the beginning next time).
  /// True when this commit ended a failure: the backend drops its timer.
  bool on_committed(std::string_view address);

  /// The retry delay ran out: the address to load again, or nullopt when
  /// nothing is failing or a retry is already under way.
  std::optional<std::string> retry_due();

  /// The system reports the network available again: the address to load
  /// at once (the backend drops its timer), or nullopt when no message page
  /// is shown or a retry is already under way.
  std::optional<std::string> network_available();

  bool failing() const { return !address_.empty(); }
  /// True while the committed document is the message page and no newer
  /// message page is on its way.
  bool showing_message() const { return shown_ && !page_pending_; }
  /// The address that failed ("" when nothing is failing).
  const std::string& failed_address() const { return address_; }
  /// How many times the failing address failed in a row.
  std::size_t failures() const { return failures_; }

 private:
  std::string address_;
  std::size_t failures_ = 0;
  bool retrying_ = false;
  bool page_pending_ = false;  // the message page was asked for and has not committed
  bool shown_ = false;
};

}  // namespace shell
