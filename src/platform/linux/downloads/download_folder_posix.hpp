// The folder downloads are saved under. Toolkit-free, so the rule is
// tested without a display; the names are the core's (shell/policy/download_name).
#pragma once

#include <string>
#include <string_view>

namespace platform::linux_ {

/// The folder downloads go into: the user's configured download folder
/// when it is an absolute path, else the home folder (also what the
/// configuration holds when the user has no separate download folder).
std::string downloads_folder(std::string_view configured, std::string_view home);

}  // namespace platform::linux_
