// Where the web view's profile lives. Toolkit-free, so the rules are
// tested without a display.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace platform::linux_ {

/// The profile's two folders, both named after the application identifier.
struct ProfileFolders {
  std::string data;   ///< cookies, local storage, the engine's other stores
  std::string cache;  ///< what the engine may throw away
};

/// The XDG base directories: $XDG_DATA_HOME/<id> and $XDG_CACHE_HOME/<id>,
/// each variable only when it holds an absolute path (the XDG rule; a
/// relative one is ignored), else $HOME/.local/share/<id> and
/// $HOME/.cache/<id>. Fails when a folder would be needed from `home` and
/// `home` is not absolute. Null or empty variables count as unset.
base::Expected<ProfileFolders, std::string> profile_folders(const char* xdg_data_home, const char* xdg_cache_home,
                                                            const char* home, std::string_view id);

/// The cookie store inside the data folder.
std::string cookie_file(const ProfileFolders& folders);

/// Makes `path` a folder only its owner can enter: created 0700 with any
/// missing parents (as the XDG rules ask), or, when it exists, a folder of
/// this user narrowed to 0700 (its parents are left as they are). Fails,
/// changing nothing, when it is not a folder, belongs to another user or
/// cannot be written.
base::Expected<void, std::string> prepare_private_folder(const std::string& path);

/// The cookie file holds the user's session: created 0600 before the engine
/// opens it (SQLite would create it with the umask's mode), and narrowed to
/// 0600 if it has wider rights. Fails on a link in its place (not
/// followed) or a file of another user.
base::Expected<void, std::string> prepare_private_file(const std::string& path);

}  // namespace platform::linux_
