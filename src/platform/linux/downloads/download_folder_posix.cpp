/*
 * Chooses the downloads folder: the configured path when it begins with '/', else the home path as
 * given.
 */
#include "platform/linux/downloads/download_folder_posix.hpp"

namespace platform::linux_ {

std::string downloads_folder(std::string_view configured, std::string_view home) {
  if (!configured.empty() && configured.front() == '/') return std::string(configured);
  return std::string(home);
}

}  // namespace platform::linux_
