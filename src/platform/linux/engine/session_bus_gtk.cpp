#include "platform/linux/engine/session_bus_gtk.hpp"

namespace platform::linux_ {
namespace {

// GIO gives up on an address of a transport it does not know, without
// looking any further (and without autolaunching).
constexpr const char* kNowhere = "disabled:";

bool set_by_us = false;

}  // namespace

bool session_bus_announced() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') return true;
  GCharHandle socket(g_build_filename(g_get_user_runtime_dir(), "bus", nullptr));
  return g_file_test(socket.get(), G_FILE_TEST_EXISTS);
}

void start_no_session_bus() {
  if (set_by_us || session_bus_announced()) return;
  g_setenv("DBUS_SESSION_BUS_ADDRESS", kNowhere, TRUE);
  // The accessibility bridge's own switch (read when the toolkit loads it).
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  set_by_us = true;
}

GObjectHandle<GAppLaunchContext> desktop_launch_context() {
  GObjectHandle<GAppLaunchContext> context(g_app_launch_context_new());
  if (set_by_us) {
    g_app_launch_context_unsetenv(context.get(), "DBUS_SESSION_BUS_ADDRESS");
    g_app_launch_context_unsetenv(context.get(), "NO_AT_BRIDGE");
  }
  return context;
}

}  // namespace platform::linux_
