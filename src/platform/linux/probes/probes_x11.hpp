// The X11 session's idle time and active window, through XCB.
#pragma once

#include <string>

#include "activity/probes.hpp"

namespace platform::linux_ {

/// MIT-SCREEN-SAVER's time since the last input on DISPLAY's screen.
base::Expected<activity::IdleDuration, std::string> x11_idle_time();

/// _NET_ACTIVE_WINDOW's title and the desktop entry name of its owner.
base::Expected<activity::ForegroundWindow, std::string> x11_foreground_window();

}  // namespace platform::linux_
