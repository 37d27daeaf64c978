#include "platform/linux/probes/probes_gnome_shell.hpp"

#include <gio/gio.h>

#include "platform/linux/probes/bus_names_gtk.hpp"
#include "platform/linux/support/handles_gtk.hpp"

namespace platform::linux_ {
namespace {

// The extension exports its object on the shell's own connection rather
// than owning a name of its own: whoever answers as org.gnome.Shell is the
// shell, while a name of the extension's would be anyone's to take while
// the extension is disabled.
constexpr const char* kShell = "org.gnome.Shell";
constexpr const char* kPath = "/jp/corvexa/desktop/FocusedWindow";
constexpr const char* kInterface = "jp.corvexa.desktop.FocusedWindow";
// As for Mutter's idle monitor: a shell that does not answer within this is
// treated as gone for this call.
constexpr int kCallTimeoutMs = 500;

}  // namespace

struct GnomeShellFocus::Bus {
  GObjectHandle<GDBusConnection> connection;
};

GnomeShellFocus::GnomeShellFocus(std::unique_ptr<Bus> bus) : bus_(std::move(bus)) {}
GnomeShellFocus::~GnomeShellFocus() = default;

std::unique_ptr<GnomeShellFocus> GnomeShellFocus::find() {
  GObjectHandle<GDBusConnection> connection(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!connection || !name_has_owner(connection.get(), kShell)) return nullptr;
  auto bus = std::make_unique<Bus>();
  bus->connection = std::move(connection);
  return std::unique_ptr<GnomeShellFocus>(new GnomeShellFocus(std::move(bus)));
}

base::Expected<Toplevel, std::string> GnomeShellFocus::focused_window() {
  GErrorOut error;
  // No auto-start: nothing but the running shell may answer.
  GVariantHandle reply(g_dbus_connection_call_sync(bus_->connection.get(), kShell, kPath, kInterface, "Get",
                                                   nullptr, G_VARIANT_TYPE("(ss)"),
                                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
                                                   error));
  if (!reply) return base::Unexpected(std::string(error ? error->message : "the shell did not answer"));
  const char* app_id = nullptr;
  const char* title = nullptr;
  g_variant_get(reply.get(), "(&s&s)", &app_id, &title);
  auto window = reported_window(app_id, title);
  if (!window) return base::Unexpected(std::string("no focused window"));
  return *std::move(window);
}

}  // namespace platform::linux_
