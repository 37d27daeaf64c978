// The names and the folder downloads are saved under. Toolkit-free, so the
// rules are tested without a display.
#pragma once

#include <string>
#include <string_view>

#include "shell/download_name.hpp"

namespace platform::linux_ {

// The name rule is the core's, the same on every platform.
using shell::kMaxDownloadName;
using shell::numbered_download_name;
using shell::safe_download_name;

/// The folder downloads go into: the user's configured download folder
/// when it is an absolute path, else the home folder (also what the
/// configuration holds when the user has no separate download folder).
std::string downloads_folder(std::string_view configured, std::string_view home);

}  // namespace platform::linux_
