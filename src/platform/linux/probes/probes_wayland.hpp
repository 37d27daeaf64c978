// The probes' own connection to the Wayland compositor.
//
// The window may run on Xwayland; the probes never do. They open their own
// connection on WAYLAND_DISPLAY, read the compositor's idle notifications
// and toplevel list on a thread of their own, and answer the sampling and
// page-call threads from what that thread last heard, under a lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "activity/probes.hpp"
#include "platform/linux/probes/probe_sources.hpp"
#include "platform/linux/probes/toplevel_list.hpp"

namespace platform::linux_ {

class WaylandSession {
 public:
  /// The compositor named by WAYLAND_DISPLAY, with the globals it
  /// announced; nothing when the variable is unset or nobody answers.
  static std::unique_ptr<WaylandSession> connect();
  /// Only for a session never started: a started one is read by its
  /// thread until the process ends.
  ~WaylandSession();
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  /// The interfaces of the compositor's globals, in announcement order.
  std::vector<std::string> globals() const;

  /// Asks for the chosen sources (kde_idle or ext_idle_notify; the toplevel
  /// list when `toplevels`), waits for the compositor's first answers and
  /// starts the reading thread. Once, before any read. False when the
  /// compositor failed meanwhile; the reads then fail.
  bool start(IdleSource idle, bool toplevels);

  /// The idle time the notifications tell.
  base::Expected<activity::IdleDuration, std::string> idle_time();
  /// The activated toplevel's application id and title.
  base::Expected<Toplevel, std::string> active_toplevel();

  /// What the listeners update (defined with them).
  struct State;

 private:
  explicit WaylandSession(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace platform::linux_
