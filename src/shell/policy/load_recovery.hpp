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

#include "shell/policy/load_failure.hpp"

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

  /// Whether a failed top-level navigation leaves the page the user is on
  /// in place, the failure told in the window's download notice, instead
  /// of the message page and retries. An answer that was cut short may have
  /// been a file (the engine tells a download from a page only once the
  /// answer's first bytes arrive), and a download never replaces the page.
  /// `leaving_a_page`: the window holds a page of its own (not the message
  /// page, not before the first load). While a failure is being recovered
  /// the message page goes on.
  bool keeps_page(const LoadFailure& failure, bool leaving_a_page) const {
    return failure.cut_short && leaving_a_page && !failing();
  }

  /// A top-level load of `address` failed with `failure`; the backend is
  /// about to show the plan's page. The same address failing again moves the
  /// delay on; another address starts over.
  Plan on_failure(std::string_view address, const LoadFailure& failure);

  /// A top-level document was committed under `address`. The first commit
  /// after on_failure() under the failed address is the message page; any
  /// other ends the failure (the delay starts from the beginning next time).
  /// True when this commit ended a failure: the backend drops its timer.
  bool on_committed(std::string_view address);

  /// A top-level navigation to `address` became a download: no document
  /// will commit for it. When that is the failing address the failure ends
  /// (its page was a file, and the file is on its way); true when it did:
  /// the backend drops its timer.
  bool on_download(std::string_view address);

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
  /// True while the message page was asked for and has not committed: a
  /// retry now would race it (the backend waits for the commit, so the
  /// retry reloads the message page's own entry instead of adding one).
  bool message_on_its_way() const { return page_pending_; }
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
