// Who watches what the window does: navigations, focus requests, loads,
// failures and downloads, each told as one event of the trace vocabulary
// (src/platform/trace_events.json, told through platform/trace_events.hpp),
// and the message page once it is laid out.
//
// The shipped program installs no observer, so each event costs one test of
// a null pointer and nothing more. The window tests' build of the program
// links an observer of its own (tests/support/linux/trace_observer.cpp) that
// installs itself at start and writes the lines where the tests read them.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "platform/trace_events.hpp"

namespace platform::linux_ {

class ObserverGtk : public trace::Listener {
 public:
  /// The message page for a failed load has finished loading in `view`.
  virtual void message_page_shown(WebKitWebView* view, const std::string& label) = 0;
  /// The memory limits for the engine's web processes (the window tests
  /// set a low one), or null for the engine's own. Asked once, before the
  /// first web view; the caller frees what it gets.
  virtual WebKitMemoryPressureSettings* memory_pressure_settings() { return nullptr; }
};

/// Installs `observer` (not owned; it must live until the process ends).
/// Call before the backend starts.
void install_observer(ObserverGtk* observer);

/// The installed observer, or null.
ObserverGtk* observer();

/// The centre of `w` in root-window coordinates ("x,y", "?" when it is not
/// on screen), for the window tests' clicks.
std::string centre_on_screen(GtkWidget* w);

}  // namespace platform::linux_
