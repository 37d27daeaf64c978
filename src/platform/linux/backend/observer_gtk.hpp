// Who watches what the window does: navigations, focus requests, loads,
// failures and downloads, each told as one line of text ("commit main
// https://… back=1"), and the message page once it is laid out.
//
// The shipped program installs no observer, so each event costs one test of
// a null pointer and nothing more. The window tests' build of the program
// links an observer of its own (tests/support/linux/trace_observer.cpp) that
// installs itself at start and writes the lines where the tests read them.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace platform::linux_ {

class ObserverGtk {
 public:
  virtual ~ObserverGtk() = default;
  /// One event, as a line without its line break.
  virtual void event(std::string_view line) = 0;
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

/// True when someone listens: callers skip building event lines otherwise.
inline bool observed() { return observer() != nullptr; }

/// The centre of `w` in root-window coordinates ("x,y", "?" when it is not
/// on screen), for the window tests' clicks.
std::string centre_on_screen(GtkWidget* w);

/// Tells the observer `line`, if there is one.
inline void tell_observer(std::string_view line) {
  if (ObserverGtk* o = observer()) o->event(line);
}

}  // namespace platform::linux_
