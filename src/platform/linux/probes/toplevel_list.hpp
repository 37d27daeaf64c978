// The compositor's list of toplevel windows, as foreign-toplevel events
// describe it, and which of them is in front.
//
// A toplevel's title, application id and state arrive as separate events
// and take effect together at its "done"; until then the last committed
// values stand. Pure bookkeeping: the Wayland side feeds it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/probes/desktop_match.hpp"

namespace platform::linux_ {

/// What is known of one toplevel.
struct Toplevel {
  std::string app_id;
  std::string title;
  bool activated = false;
  bool operator==(const Toplevel&) const = default;
};

/// The state value that marks the toplevel with keyboard focus.
inline constexpr std::uint32_t kToplevelStateActivated = 2;

class ToplevelList {
 public:
  using Id = std::uintptr_t;  ///< any value that tells the handles apart

  void added(Id id);
  void title(Id id, std::string text);
  void app_id(Id id, std::string text);
  /// The state array's values (maximized, minimized, activated, ...).
  void state(Id id, const std::vector<std::uint32_t>& values);
  /// Commits what arrived since the toplevel's last "done".
  void done(Id id);
  void closed(Id id);
  /// The compositor stopped sending: nothing is known any more.
  void finished();

  /// The activated toplevel, if one is; when several claim it (between two
  /// toplevels' "done" events) the one committed last.
  std::optional<Toplevel> activated() const;

 private:
  struct Entry {
    Toplevel committed;
    Toplevel pending;
    std::uint64_t activated_at = 0;  ///< commit count when it last became activated
  };
  std::map<Id, Entry> entries_;
  std::uint64_t commits_ = 0;
};

/// A Wayland application id as the desktop-entry match sees a window: the
/// id names the application the way an X11 window's class does, and is by
/// convention the entry's file id.
WindowOwner owner_of_app_id(const std::string& app_id);

/// The window a desktop shell reports over the session bus (GNOME Shell's
/// focused window, KWin's active one): its application's id, which may be
/// a desktop file's name ("org.gnome.TextEditor.desktop"), and its title.
/// Nothing when both are empty (no window has focus). An id that no
/// desktop file could have (empty, too long, a path) names no application.
std::optional<Toplevel> reported_window(std::string_view app_id, std::string_view title);

}  // namespace platform::linux_
