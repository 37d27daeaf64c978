// The session bus, where the desktop announces none: the program starts
// none either. Asked for a session bus that is not announced, GIO
// autolaunches a bus daemon on the X display, and the toolkit's
// accessibility bridge then has that daemon start the accessibility bus and
// registry; all of them outlive the program.
#pragma once

#include <gio/gio.h>

#include "platform/linux/support/handles_gtk.hpp"

namespace platform::linux_ {

/// True when the session announces a bus: DBUS_SESSION_BUS_ADDRESS is set,
/// or the user's runtime folder holds the bus socket (which GIO uses before
/// it would autolaunch).
bool session_bus_announced();

/// Where no bus is announced, points this process (and the engine's
/// processes it starts) at an address that connects nowhere, so nothing
/// autolaunches one, and leaves the accessibility bridge unloaded (there is
/// no bus for it to reach a screen reader on). Call before the toolkit
/// starts; does nothing where a bus is announced.
void start_no_session_bus();

/// The context to start the user's own programs with (the browser, the
/// file manager): the session's environment as it was, without what
/// start_no_session_bus() set.
GObjectHandle<GAppLaunchContext> desktop_launch_context();

}  // namespace platform::linux_
