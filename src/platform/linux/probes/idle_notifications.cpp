#include "platform/linux/probes/idle_notifications.hpp"

#include <algorithm>

namespace platform::linux_ {

void IdleNotifications::idled(Clock::time_point at) {
  // A second idle notification without a resume between (one per timeout
  // object, should there ever be two) keeps the earlier, truer start.
  if (idle_) return;
  idle_ = true;
  idle_since_ = at;
}

void IdleNotifications::resumed(Clock::time_point) { idle_ = false; }

activity::IdleDuration IdleNotifications::idle_at(Clock::time_point now) const {
  if (!idle_) return {};
  const auto since = std::max(now - idle_since_, Clock::duration::zero());
  const auto ms = timeout_ + std::chrono::duration_cast<std::chrono::milliseconds>(since);
  return activity::idle_duration_from_milliseconds(static_cast<std::uint64_t>(ms.count()));
}

}  // namespace platform::linux_
