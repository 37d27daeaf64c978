// KDE's active window: KWin tells it only to scripts running inside it, so
// the program loads its own script (installed with it) through KWin's
// scripting interface, and the script reports each change back over the
// session bus to a name the program owns for it.
#pragma once

#include <memory>
#include <string>

#include "activity/probes.hpp"
#include "platform/linux/probes/toplevel_list.hpp"

namespace platform::linux_ {

class KwinActiveWindow {
 public:
  /// On a session where org.kde.KWin has an owner: owns the program's bus
  /// name (its desktop entry id) on a connection of its own, loads
  /// `script` into KWin and starts it. Nothing when KWin is absent, the
  /// name is someone else's or KWin refuses the script. The script is
  /// unloaded again when the process ends (exit, or SIGTERM, SIGINT or
  /// SIGHUP while the main loop runs); only a kill leaves it loaded, until
  /// the next start replaces it.
  static std::unique_ptr<KwinActiveWindow> start(const std::string& script);
  ~KwinActiveWindow();
  KwinActiveWindow(const KwinActiveWindow&) = delete;
  KwinActiveWindow& operator=(const KwinActiveWindow&) = delete;

  /// What the script reported last. Safe from any thread.
  base::Expected<Toplevel, std::string> active_window();

  struct State;

 private:
  explicit KwinActiveWindow(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

/// True when org.kde.KWin has an owner on the session bus now.
bool kwin_present();

/// Where the installed script is, from the running program's own path.
std::string installed_kwin_script();

}  // namespace platform::linux_
