// GNOME's focused window: told by the program's GNOME Shell extension, which
// the user enables once. GNOME keeps the focused window from ordinary
// clients (org.gnome.Shell.Introspect answers only allowed callers), so
// only code inside the shell can tell it.
#pragma once

#include <memory>
#include <string>

#include "activity/probes.hpp"
#include "platform/linux/probes/toplevel_list.hpp"

namespace platform::linux_ {

class GnomeShellFocus {
 public:
  /// The extension's object on the shell's own bus connection, if
  /// org.gnome.Shell has an owner on the session bus now; nothing otherwise.
  /// The extension itself may be enabled or disabled at any time after.
  static std::unique_ptr<GnomeShellFocus> find();
  ~GnomeShellFocus();
  GnomeShellFocus(const GnomeShellFocus&) = delete;
  GnomeShellFocus& operator=(const GnomeShellFocus&) = delete;

  /// The focused window as the extension tells it; an error while the
  /// extension is not enabled. Safe from any thread.
  base::Expected<Toplevel, std::string> focused_window();

 private:
  struct Bus;
  explicit GnomeShellFocus(std::unique_ptr<Bus> bus);
  std::unique_ptr<Bus> bus_;
};

}  // namespace platform::linux_
