// activity::platform_probes() on Linux: each probe answered by the source
// this session offers (see probe_sources.hpp), chosen once at start.
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "activity/probes.hpp"
#include "platform/linux/probes/desktop_entries_gtk.hpp"
#include "platform/linux/probes/probe_sources.hpp"
#include "platform/linux/probes/probes_gnome_shell.hpp"
#include "platform/linux/probes/probes_kwin.hpp"
#include "platform/linux/probes/probes_mutter.hpp"
#include "platform/linux/probes/probes_wayland.hpp"
#include "platform/linux/probes/probes_x11.hpp"

namespace platform::linux_ {
namespace {

using IdleRead = std::function<base::Expected<activity::IdleDuration, std::string>()>;
using WindowRead = std::function<base::Expected<activity::ForegroundWindow, std::string>()>;

class SessionProbes final : public activity::DesktopProbes {
 public:
  SessionProbes(IdleRead idle, WindowRead window) : idle_(std::move(idle)), window_(std::move(window)) {}

 private:
  base::Expected<activity::IdleDuration, std::string> do_read_idle_time() override { return idle_(); }
  base::Expected<activity::ForegroundWindow, std::string> do_query_foreground_window() override {
    return window_();
  }
  std::uint64_t do_unix_seconds() override {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(now.tv_sec);
  }

  const IdleRead idle_;
  const WindowRead window_;
};

base::Expected<activity::ForegroundWindow, std::string> named_window(base::Expected<Toplevel, std::string> toplevel) {
  if (!toplevel) return base::Unexpected(std::move(toplevel).error());
  return activity::ForegroundWindow{desktop_display_name(owner_of_app_id(toplevel->app_id)),
                                    std::move(toplevel->title)};
}

SessionProbes* make_session_probes() {
  SessionOffer offer;
  std::unique_ptr<WaylandSession> wayland = WaylandSession::connect();
  std::unique_ptr<MutterIdleMonitor> mutter;
  std::unique_ptr<GnomeShellFocus> gnome_shell;
  if (wayland) {
    offer.wayland = true;
    offer.wayland_globals = wayland->globals();
    mutter = MutterIdleMonitor::find();
    offer.mutter_idle_monitor = mutter != nullptr;
    gnome_shell = GnomeShellFocus::find();
    offer.gnome_shell = gnome_shell != nullptr;
    offer.kwin = kwin_present();
  }
  const ProbeSources sources = choose_probe_sources(offer);

  // What the chosen sources use lives as long as the process (released
  // below, never freed): the Wayland reading thread and the probing threads
  // may still run while it exits. The rest goes now.
  const bool wayland_idle =
      sources.idle == IdleSource::ext_idle_notify || sources.idle == IdleSource::kde_idle;
  const bool wayland_window = sources.window == WindowSource::wlr_foreign_toplevel;
  if (wayland && (wayland_idle || wayland_window)) {
    wayland->start(sources.idle, wayland_window);  // a failure shows in the reads
  } else {
    wayland.reset();
  }

  IdleRead idle = [] {
    return base::Expected<activity::IdleDuration, std::string>(
        base::Unexpected(std::string("no idle source")));
  };
  switch (sources.idle) {
    case IdleSource::x11_screensaver:
      idle = x11_idle_time;
      break;
    case IdleSource::mutter_idle_monitor:
      idle = [m = mutter.release()] { return m->idle_time(); };
      break;
    case IdleSource::ext_idle_notify:
    case IdleSource::kde_idle:
      idle = [w = wayland.get()] { return w->idle_time(); };
      break;
    case IdleSource::none:
      break;
  }
  // Where nothing in the session tells the truth the window is absent,
  // never Xwayland's guess.
  WindowRead window = [] {
    return base::Expected<activity::ForegroundWindow, std::string>(
        base::Unexpected(std::string("no active-window source")));
  };
  switch (sources.window) {
    case WindowSource::x11_active_window:
      window = x11_foreground_window;
      break;
    case WindowSource::wlr_foreign_toplevel:
      window = [w = wayland.get()] { return named_window(w->active_toplevel()); };
      break;
    case WindowSource::kwin_script:
      // Only here, on KDE: elsewhere the program owns no bus name.
      if (auto kwin = KwinActiveWindow::start(installed_kwin_script())) {
        window = [k = kwin.release()] { return named_window(k->active_window()); };
      }
      break;
    case WindowSource::gnome_shell_extension:
      window = [g = gnome_shell.release()] { return named_window(g->focused_window()); };
      break;
    case WindowSource::none:
      break;
  }
  (void)wayland.release();
  return new SessionProbes(std::move(idle), std::move(window));
}

}  // namespace
}  // namespace platform::linux_

activity::DesktopProbes& activity::platform_probes() {
  static activity::DesktopProbes* const probes = platform::linux_::make_session_probes();
  return *probes;
}
