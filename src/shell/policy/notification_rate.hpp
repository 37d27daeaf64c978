// How many desktop notifications one origin may show: a few a second. More
// are folded: not shown, counted, and told in one notification ("N more")
// once the flood has paused for a moment, or a while after it began if it
// never pauses. A page granted notifications must not bury the desktop.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

class NotificationRate {
 public:
  using Clock = std::chrono::steady_clock;
  /// Shown per origin in any one second, the "N more" notices included.
  static constexpr std::size_t kPerSecond = 3;
  /// The "N more" notice comes once no notification was folded for this long…
  static constexpr Clock::duration kQuiet = std::chrono::seconds(1);
  /// …or this long after the first one folded, whichever is first.
  static constexpr Clock::duration kLongestFold = std::chrono::seconds(10);

  enum class Verdict { kShow, kFold };

  /// A notification of `origin` wants to be shown at `now`.
  Verdict on_notification(std::string_view origin, Clock::time_point now);

  /// One "N more" notice: how many notifications of `origin` were folded.
  struct Summary {
    std::string origin;
    std::size_t folded = 0;
    bool operator==(const Summary&) const = default;
  };
  /// The notices due at `now`; each counts as a notification shown then.
  std::vector<Summary> take_due(Clock::time_point now);
  /// When take_due() next has something, if anything is folded.
  std::optional<Clock::time_point> next_due() const;
  /// Every notification folded so far.
  std::size_t folded_total() const { return folded_total_; }

 private:
  struct Origin {
    std::vector<Clock::time_point> shown;  // within the last second
    std::size_t folded = 0;
    Clock::time_point first_fold{};
    Clock::time_point last_fold{};
  };
  static Clock::time_point due(const Origin& o);
  std::map<std::string, Origin, std::less<>> origins_;
  std::size_t folded_total_ = 0;
};

/// The "N more" notice's title and body, Japanese then English.
std::string folded_notice_title(std::string_view origin);
std::string folded_notice_body(std::size_t folded);

}  // namespace shell
