// Where the desktop announces no session bus: the program points itself at
// an address that connects nowhere, and the programs it opens for the user
// get the session's environment as it was.
#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <optional>
#include <string>

#include "platform/linux/engine/session_bus_gtk.hpp"

namespace platform::linux_ {
namespace {

std::optional<std::string> launch_value(const char* name) {
  const GObjectHandle<GAppLaunchContext> context = desktop_launch_context();
  gchar** environment = g_app_launch_context_get_environment(context.get());
  const gchar* value = g_environ_getenv(environment, name);
  std::optional<std::string> out;
  if (value != nullptr) out = value;
  g_strfreev(environment);
  return out;
}

TEST(SessionBus, TheProgramsOwnNowhereAddressStaysOutOfWhatItOpens) {
  // A runtime folder without a bus socket, set before GLib reads it.
  GCharHandle runtime(g_dir_make_tmp("harumona-bus-XXXXXX", nullptr));
  ASSERT_TRUE(runtime);
  g_setenv("XDG_RUNTIME_DIR", runtime.get(), TRUE);
  g_unsetenv("NO_AT_BRIDGE");

  // An announced bus is the session's own: left alone, and passed on.
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus", TRUE);
  EXPECT_TRUE(session_bus_announced());
  start_no_session_bus();
  EXPECT_STREQ(g_getenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/run/user/1000/bus");
  EXPECT_EQ(launch_value("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/run/user/1000/bus");

  // None announced: this process connects nowhere, what it opens is as the
  // session started it.
  g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_FALSE(session_bus_announced());
  start_no_session_bus();
  EXPECT_STREQ(g_getenv("DBUS_SESSION_BUS_ADDRESS"), "disabled:");
  EXPECT_STREQ(g_getenv("NO_AT_BRIDGE"), "1");
  EXPECT_EQ(launch_value("DBUS_SESSION_BUS_ADDRESS"), std::nullopt);
  EXPECT_EQ(launch_value("NO_AT_BRIDGE"), std::nullopt);

  g_rmdir(runtime.get());
}

}  // namespace
}  // namespace platform::linux_
