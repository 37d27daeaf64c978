#include "platform/linux/probes/probes_mutter.hpp"

#include <gio/gio.h>

#include "platform/linux/support/handles_gtk.hpp"

namespace platform::linux_ {
namespace {

constexpr const char* kService = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kCorePath = "/org/gnome/Mutter/IdleMonitor/Core";
// A compositor that does not answer within this is treated as gone for
// this call; the page's call and the sampling cycle wait at most this long.
constexpr int kCallTimeoutMs = 500;

}  // namespace

struct MutterIdleMonitor::Bus {
  GObjectHandle<GDBusConnection> connection;
};

MutterIdleMonitor::MutterIdleMonitor(std::unique_ptr<Bus> bus) : bus_(std::move(bus)) {}
MutterIdleMonitor::~MutterIdleMonitor() = default;

std::unique_ptr<MutterIdleMonitor> MutterIdleMonitor::find() {
  // The process's shared session-bus connection (the toolkit's too); it is
  // safe to call on from any thread and needs no main loop for calls that wait.
  GObjectHandle<GDBusConnection> connection(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!connection) return nullptr;
  GVariantHandle reply(g_dbus_connection_call_sync(
      connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", kService), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, nullptr));
  if (!reply) return nullptr;
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  if (!owned) return nullptr;
  auto bus = std::make_unique<Bus>();
  bus->connection = std::move(connection);
  return std::unique_ptr<MutterIdleMonitor>(new MutterIdleMonitor(std::move(bus)));
}

base::Expected<activity::IdleDuration, std::string> MutterIdleMonitor::idle_time() {
  GErrorOut error;
  // No auto-start: a monitor that has gone away is not to be replaced by
  // whatever the bus would start under that name.
  GVariantHandle reply(g_dbus_connection_call_sync(
      bus_->connection.get(), kService, kCorePath, kService, "GetIdletime", nullptr, G_VARIANT_TYPE("(t)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, error));
  if (!reply) return base::Unexpected(std::string(error ? error->message : "GetIdletime failed"));
  guint64 ms = 0;
  g_variant_get(reply.get(), "(t)", &ms);
  return activity::idle_duration_from_milliseconds(ms);
}

}  // namespace platform::linux_
