// Choosing the desktop entry that describes a window.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::linux_ {

/// The parts of one desktop entry the match reads.
struct DesktopEntry {
  std::string id;                 ///< file id without ".desktop", e.g. "org.gnome.Terminal"
  std::string name;               ///< the localised Name
  std::string startup_wm_class;   ///< StartupWMClass, or ""
  std::vector<std::string> programs;  ///< Exec's program, then TryExec; as written
};

/// What is known of the window.
struct WindowOwner {
  std::string wm_instance;
  std::string wm_class;
  std::string executable;  ///< resolved path of the owning process, or ""
};

/// Turns a program as written in an entry into a resolved absolute path
/// ("" when it cannot be found).
using ProgramResolver = std::function<std::string(const std::string&)>;

/// The entry for the window: first one whose StartupWMClass equals the class
/// or the instance; else one whose id equals either (also compared in lower
/// case, the usual naming of ids); else one whose program resolves to the
/// owner's executable. Entries are tried in the order given.
std::optional<std::size_t> match_desktop_entry(const std::vector<DesktopEntry>& entries, const WindowOwner& owner,
                                               const ProgramResolver& resolve);

/// The entries, loaded on first use and again after invalidate(): reading
/// every entry on the system costs far more than a match. Thread-safe; a
/// caller keeps the list it got even if another reloads meanwhile.
class DesktopEntryCache {
 public:
  using Loader = std::function<std::vector<DesktopEntry>()>;
  explicit DesktopEntryCache(Loader load) : load_(std::move(load)) {}

  std::shared_ptr<const std::vector<DesktopEntry>> entries();
  /// The system's application list changed: the next entries() reloads.
  void invalidate();

 private:
  Loader load_;
  std::mutex mu_;
  std::shared_ptr<const std::vector<DesktopEntry>> entries_;
};

}  // namespace platform::linux_
