/*
 * Rate-limits desktop notifications per origin. on_notification keeps each origin's show times
 * from the last second, and once kPerSecond are there it switches the origin to folding, counting
 * every later notification until take_due hands out one summary for it. take_due and next_due read
 * the same per-origin map, and take_due enters each summary it returns as a shown notification, so
 * the summary counts against the rate too.
 */
#include "shell/policy/notification_rate.hpp"

#include <algorithm>

namespace shell {
namespace {

void forget_older(std::vector<NotificationRate::Clock::time_point>& shown, NotificationRate::Clock::time_point now) {
  // An entry exactly one second old is dropped: with show times at 0 ms and 999 ms, a call at 1000
  // ms keeps only the 999 ms one.
  std::erase_if(shown, [now](auto t) { return now - t >= std::chrono::seconds(1); });
}

}  // namespace

NotificationRate::Clock::time_point NotificationRate::due(const Origin& o) {
  // Folds at 0 s and then every half second never leave a one-second gap, so last_fold + 1 s keeps
  // moving and the notice comes at first_fold + 10 s instead.
  return std::min(o.last_fold + kQuiet, o.first_fold + kLongestFold);
}

NotificationRate::Verdict NotificationRate::on_notification(std::string_view origin, Clock::time_point now) {
  auto it = origins_.find(origin);
  // Origins are added on demand; take_due removes those with nothing folded and nothing shown in
  // the last second.
  if (it == origins_.end()) it = origins_.emplace(std::string(origin), Origin{}).first;
  Origin& o = it->second;
  forget_older(o.shown, now);
  // Once folding, everything folds until the notice: a steady trickle just
  // under the rate would otherwise go on showing.
  if (o.folded == 0 && o.shown.size() < kPerSecond) {
    o.shown.push_back(now);
    return Verdict::kShow;
  }
  // first_fold is set only when a run of folding starts, so kLongestFold counts from the first
  // folded notification, not the latest one.
  if (o.folded == 0) o.first_fold = now;
  o.last_fold = now;
  ++o.folded;
  ++folded_total_;
  return Verdict::kFold;
}

std::vector<NotificationRate::Summary> NotificationRate::take_due(Clock::time_point now) {
  std::vector<Summary> out;
  for (auto it = origins_.begin(); it != origins_.end();) {
    Origin& o = it->second;
    forget_older(o.shown, now);
    if (o.folded > 0 && now >= due(o)) {
      out.push_back({it->first, o.folded});
      o.folded = 0;
      // The notice takes a slot in the last second, which leaves room for only two more shows in
      // that second.
      o.shown.push_back(now);
    }
    if (o.folded == 0 && o.shown.empty()) {
      it = origins_.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

std::optional<NotificationRate::Clock::time_point> NotificationRate::next_due() const {
  std::optional<Clock::time_point> next;
  for (const auto& [origin, o] : origins_) {
    if (o.folded == 0) continue;
    const Clock::time_point d = due(o);
    if (!next || d < *next) next = d;
  }
  return next;
}

std::string folded_notice_title(std::string_view origin) { return std::string(origin); }

std::string folded_notice_body(std::size_t folded) {
  const std::string n = std::to_string(folded);
  // Only the English part takes a plural: 1 gives "1 more notification", and 2 gives "2 more
  // notifications".
  return "ほかに " + n + " 件の通知 / " + n + " more notification" + (folded == 1 ? "" : "s");
}

}  // namespace shell
