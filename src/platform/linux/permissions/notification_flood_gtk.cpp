/*
 * Lets each origin's notifications through as shell::NotificationRate decides, closes the rest,
 * and later sends one summary per origin over the session bus. admit feeds every notification to
 * the rate, and a folded one arms a single timer for the rate's next due summary. on_due takes
 * each summary due by now, sends it, then arms again for whatever is left.
 */
#include "platform/linux/permissions/notification_flood_gtk.hpp"

#include <algorithm>
#include <chrono>

#include "config/app_config.hpp"
#include "platform/linux/backend/observer_gtk.hpp"
#include "platform/linux/engine/session_bus_gtk.hpp"

namespace platform::linux_ {

NotificationFloodGtk::~NotificationFloodGtk() {
  if (timer_ != 0) g_source_remove(timer_);
}

bool NotificationFloodGtk::admit(WebKitNotification* notification, const std::string& origin) {
  if (rate_.on_notification(origin, shell::NotificationRate::Clock::now()) == shell::NotificationRate::Verdict::kShow) {
    return true;
  }
  trace::notification_folded(origin, static_cast<std::int64_t>(rate_.folded_total()));
  webkit_notification_close(notification);
  arm();
  return false;
}

void NotificationFloodGtk::arm() {
  // Only one timer is kept: arming replaces the old one, and when nothing is due none is left.
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
  const auto due = rate_.next_due();
  if (!due) return;
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*due - shell::NotificationRate::Clock::now());
  // Whole milliseconds are rounded down, so one is added to keep the timer from firing before the
  // due time; a due time already past gives a 1 ms wait.
  timer_ = g_timeout_add(static_cast<guint>(std::max<long long>(wait.count(), 0) + 1), &NotificationFloodGtk::on_due,
                         this);
}

gboolean NotificationFloodGtk::on_due(gpointer self) {
  auto* me = static_cast<NotificationFloodGtk*>(self);
  // The source ends when this returns G_SOURCE_REMOVE, so its id is cleared first and arm does not
  // try to remove a finished source.
  me->timer_ = 0;
  for (const auto& summary : me->rate_.take_due(shell::NotificationRate::Clock::now())) me->notify(summary);
  me->arm();
  return G_SOURCE_REMOVE;
}

void NotificationFloodGtk::notify(const shell::NotificationRate::Summary& summary) {
  trace::notification_summary(summary.origin, static_cast<std::int64_t>(summary.folded));
  // The bus is looked up only once: if none was announced or the connection fails, bus_ stays
  // empty and every later summary is only traced.
  if (!bus_tried_) {
    bus_tried_ = true;
    // Only a session bus that already runs (see session_bus_gtk.hpp).
    if (session_bus_announced()) bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  }
  if (!bus_) return;
  // Plain text: notification servers may read the body as markup, and
  // neither part holds anything of the page's but its origin.
  GCharHandle title(g_markup_escape_text(shell::folded_notice_title(summary.origin).c_str(), -1));
  const std::string body = shell::folded_notice_body(summary.folded);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("harumona-agent"));
  GVariant* params = g_variant_new("(susssasa{sv}i)", std::string(config::kProductName).c_str(), 0U, "harumona-agent",
                                   title.get(), body.c_str(), nullptr, &hints, -1);
  g_dbus_connection_call(bus_.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify", params, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
}

}  // namespace platform::linux_
