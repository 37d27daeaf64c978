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

  /// A top-level load of `address` failed with `failure`. The same address
  /// failing again moves the delay on; another address starts over.
  Plan on_failure(std::string_view address, const LoadFailure& failure);

  /// The retry delay ran out: the address to load again, or nullopt when
  /// nothing is failing or a retry is already under way.
  std::optional<std::string> retry_due();

  /// The system reports the network available again: as retry_due(), but
  /// the backend calls it at once (and drops its pending timer when this
  /// answers an address).
  std::optional<std::string> network_available() { return retry_due(); }

  /// A document other than the message page was committed: the failure is
  /// over and the delay starts from the beginning next time.
  void on_recovered();

  bool failing() const { return !address_.empty(); }
  /// The address that failed ("" when nothing is failing).
  const std::string& failed_address() const { return address_; }
  /// How many times the failing address failed in a row.
  std::size_t failures() const { return failures_; }

 private:
  std::string address_;
  std::size_t failures_ = 0;
  bool retrying_ = false;
};

}  // namespace shell
