// The web context every window shares, on the application's own profile.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/linux/support/handles_gtk.hpp"

namespace platform::linux_ {

/// The context and whether it keeps anything beyond the process.
struct Profile {
  GObjectHandle<WebKitWebContext> context;
  bool persistent = false;
  /// The data folder when persistent: the program's own profile files go there.
  std::string data_folder;
};

/// Opens the profile: the engine's stores in the data folder (see
/// profile_folders_posix.hpp, owner-only: created 0700 or narrowed
/// to it), the cache in the cache folder,
/// persistent cookies in an SQLite file of mode 0600 there. Session cookies
/// stay in memory. With `private_profile`, or when a folder cannot be used
/// (then after one line on stderr), the context is in memory only. Nothing
/// that exists already is removed, moved or replaced.
Profile open_profile(bool private_profile);

}  // namespace platform::linux_
