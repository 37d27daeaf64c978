// A flood of notifications from one origin: a few a second are shown, the
// rest folded into one "N more" notice, counted, per origin.
#include <gtest/gtest.h>

#include "shell/policy/notification_rate.hpp"

namespace shell {
namespace {

using Clock = NotificationRate::Clock;
using Verdict = NotificationRate::Verdict;
using std::chrono::milliseconds;

constexpr std::string_view kA = "http://127.0.0.1:8080";
constexpr std::string_view kB = "https://app.corvexa.jp";

TEST(NotificationRate, AFloodShowsAFewAndFoldsTheRestIntoOneNotice) {
  NotificationRate rate;
  const Clock::time_point t0{};
  // 201 in 2 s, as a page's load loop sends them.
  std::size_t shown = 0;
  for (int i = 0; i < 201; ++i) {
    if (rate.on_notification(kA, t0 + milliseconds(i * 10)) == Verdict::kShow) ++shown;
    EXPECT_TRUE(rate.take_due(t0 + milliseconds(i * 10)).empty()) << i;  // not while it goes on
  }
  EXPECT_EQ(shown, NotificationRate::kPerSecond);
  EXPECT_EQ(rate.folded_total(), 201 - NotificationRate::kPerSecond);
  // The flood stopped at 2.0 s: one notice a second later.
  const Clock::time_point last = t0 + milliseconds(2000);
  ASSERT_EQ(rate.next_due(), last + NotificationRate::kQuiet);
  EXPECT_TRUE(rate.take_due(last + milliseconds(999)).empty());
  const std::vector<NotificationRate::Summary> expected{{std::string(kA), 201 - NotificationRate::kPerSecond}};
  EXPECT_EQ(rate.take_due(last + NotificationRate::kQuiet), expected);
  EXPECT_EQ(rate.next_due(), std::nullopt);
  // The notice counted as one shown: two more fit in that second, then fold.
  const Clock::time_point after = last + NotificationRate::kQuiet + milliseconds(10);
  EXPECT_EQ(rate.on_notification(kA, after), Verdict::kShow);
  EXPECT_EQ(rate.on_notification(kA, after), Verdict::kShow);
  EXPECT_EQ(rate.on_notification(kA, after), Verdict::kFold);
}

TEST(NotificationRate, AFloodThatNeverPausesIsToldAtTheLongestFold) {
  NotificationRate rate;
  const Clock::time_point t0{};
  std::size_t notices = 0;
  std::size_t shown = 0;
  // One every 100 ms for 30 s: under a second's quiet never comes.
  for (int i = 0; i < 300; ++i) {
    const Clock::time_point now = t0 + milliseconds(i * 100);
    for (const auto& s : rate.take_due(now)) notices += s.folded > 0 ? 1 : 0;
    if (rate.on_notification(kA, now) == Verdict::kShow) ++shown;
  }
  EXPECT_EQ(notices, 2u);  // at 10 s and 20 s
  EXPECT_LE(shown + notices, 3 * NotificationRate::kPerSecond + 2);
}

TEST(NotificationRate, OriginsAreCountedApartAndASlowPageIsNeverFolded) {
  NotificationRate rate;
  const Clock::time_point t0{};
  for (int i = 0; i < 10; ++i) rate.on_notification(kA, t0);
  for (std::size_t i = 0; i < NotificationRate::kPerSecond; ++i) {
    EXPECT_EQ(rate.on_notification(kB, t0), Verdict::kShow);
  }
  for (int i = 1; i <= 20; ++i) {
    EXPECT_EQ(rate.on_notification(kB, t0 + std::chrono::seconds(i)), Verdict::kShow) << i;
  }
  const std::vector<NotificationRate::Summary> expected{{std::string(kA), 10 - NotificationRate::kPerSecond}};
  EXPECT_EQ(rate.take_due(t0 + std::chrono::seconds(2)), expected);
}

TEST(NotificationRate, TheNoticeSaysHowMany) {
  EXPECT_EQ(folded_notice_body(1), "ほかに 1 件の通知 / 1 more notification");
  EXPECT_EQ(folded_notice_body(198), "ほかに 198 件の通知 / 198 more notifications");
}

}  // namespace
}  // namespace shell
