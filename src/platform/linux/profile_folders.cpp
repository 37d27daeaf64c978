/*
 * Computes the profile's data and cache folders from the XDG variables or the home folder, and the
 * cookie file's path in the data folder, without touching the file system.
 */
#include "platform/linux/profile_folders.hpp"

namespace platform::linux_ {
namespace {

bool absolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path + std::string(name);
}

}  // namespace

base::Expected<ProfileFolders, std::string> profile_folders(const char* xdg_data_home, const char* xdg_cache_home,
                                                            const char* home, std::string_view id) {
  if ((!absolute(xdg_data_home) || !absolute(xdg_cache_home)) && !absolute(home)) {
    return base::Unexpected(std::string("no absolute home folder"));
  }
  ProfileFolders f;
  // The home-based path is built only when the variable is not absolute, and home was checked to
  // be absolute above.
  f.data = join(absolute(xdg_data_home) ? xdg_data_home : join(home, ".local/share"), id);
  f.cache = join(absolute(xdg_cache_home) ? xdg_cache_home : join(home, ".cache"), id);
  return f;
}

std::string cookie_file(const ProfileFolders& folders) { return join(folders.data, "cookies.sqlite"); }

}  // namespace platform::linux_
