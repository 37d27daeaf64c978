// A page's desktop notifications held to a few a second per origin (the
// rule in shell/notification_rate.hpp): the engine shows those let through,
// the rest are closed unseen and told in one "N more" notification of the
// program's own.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/linux/support/handles_gtk.hpp"
#include "shell/policy/notification_rate.hpp"

namespace platform::linux_ {

class NotificationFloodGtk {
 public:
  NotificationFloodGtk() = default;
  ~NotificationFloodGtk();
  NotificationFloodGtk(const NotificationFloodGtk&) = delete;
  NotificationFloodGtk& operator=(const NotificationFloodGtk&) = delete;

  /// True when `notification` of `origin` may be shown now; otherwise it
  /// is folded: closed, and counted in the next notice.
  bool admit(WebKitNotification* notification, const std::string& origin);

 private:
  void arm();
  static gboolean on_due(gpointer self);
  void notify(const shell::NotificationRate::Summary& summary);

  shell::NotificationRate rate_;
  guint timer_ = 0;
  GObjectHandle<GDBusConnection> bus_;
  bool bus_tried_ = false;
};

}  // namespace platform::linux_
