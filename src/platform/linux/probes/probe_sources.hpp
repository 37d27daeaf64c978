// Which source answers each probe in this desktop session.
//
// Chosen once at start from what the session actually offers (a compositor
// that answers, the globals it announces, the services on the session bus),
// not from what it calls itself: a Wayland session of any desktop runs this
// program's window through Xwayland, whose idle counter and active window
// know only X11 clients and so are wrong there rather than absent.
#pragma once

#include <string>
#include <vector>

namespace platform::linux_ {

/// What the session offers the probes.
struct SessionOffer {
  /// A Wayland compositor answered on WAYLAND_DISPLAY.
  bool wayland = false;
  /// The interfaces of the globals it announced (wl_registry names).
  std::vector<std::string> wayland_globals;
  /// org.gnome.Mutter.IdleMonitor has an owner on the session bus.
  bool mutter_idle_monitor = false;
  /// org.gnome.Shell has an owner on the session bus: GNOME Shell, where
  /// the program's shell extension tells the focused window once enabled.
  bool gnome_shell = false;
  /// org.kde.KWin has an owner on the session bus: KWin, which runs the
  /// program's script that reports the active window.
  bool kwin = false;
};

enum class IdleSource {
  none,                 ///< nothing tells the truth: the idle probe fails
  x11_screensaver,      ///< MIT-SCREEN-SAVER's idle counter
  mutter_idle_monitor,  ///< GNOME's compositor, over the session bus
  ext_idle_notify,      ///< ext_idle_notifier_v1 notifications
  kde_idle,             ///< org_kde_kwin_idle notifications
};

enum class WindowSource {
  none,                  ///< no source: the window is absent
  x11_active_window,     ///< _NET_ACTIVE_WINDOW
  wlr_foreign_toplevel,  ///< the activated zwlr_foreign_toplevel_handle_v1
  kwin_script,           ///< KWin's active window, reported by the program's script
  gnome_shell_extension, ///< GNOME Shell's focused window, from the program's extension
};

struct ProbeSources {
  IdleSource idle = IdleSource::none;
  WindowSource window = WindowSource::none;
  bool operator==(const ProbeSources&) const = default;
};

/// The sources for `offer`. Without a Wayland compositor the session is
/// X11's; with one, X11 is never read.
ProbeSources choose_probe_sources(const SessionOffer& offer);

}  // namespace platform::linux_
