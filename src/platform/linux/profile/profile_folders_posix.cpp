/*
 * Works out the web profile's data and cache folders from the XDG variables or the home folder,
 * and makes a folder or the cookie file private to its owner. Checks run on an open descriptor:
 * type and owner first, then group and other rights cleared with fchmod, then write access for a
 * folder. Each prepare function closes the descriptor it opened before it returns.
 */
#include "platform/linux/profile/profile_folders_posix.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::linux_ {
namespace {

bool absolute(const char* path) { return path != nullptr && path[0] == '/'; }

// Trailing slashes are dropped but a lone root is kept, then one slash is added: join("/home/u//",
// "id") gives "/home/u/id" and join("/", "id") gives "/id".
std::string join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path + std::string(name);
}

}  // namespace

base::Expected<ProfileFolders, std::string> profile_folders(const char* xdg_data_home, const char* xdg_cache_home,
                                                            const char* home, std::string_view id) {
  // When both XDG variables are absolute, home is never read, so a null home is then fine.
  if ((!absolute(xdg_data_home) || !absolute(xdg_cache_home)) && !absolute(home)) {
    return base::Unexpected(std::string("no absolute home folder"));
  }
  ProfileFolders f;
  f.data = join(absolute(xdg_data_home) ? xdg_data_home : join(home, ".local/share"), id);
  f.cache = join(absolute(xdg_cache_home) ? xdg_cache_home : join(home, ".cache"), id);
  return f;
}

std::string cookie_file(const ProfileFolders& folders) { return join(folders.data, "cookies.sqlite"); }

namespace {

base::Unexpected<std::string> failure(int error) { return base::Unexpected(std::string(std::strerror(error))); }

// mkdir -p with mode 0700 for what it creates; existing parts stay.
int make_folders(const std::string& path) {
  // Starting the search at index 1 skips the root: "/a/b" tries "/a", then, with slash at npos,
  // the whole path.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) return 0;
  }
}

}  // namespace

base::Expected<void, std::string> prepare_private_folder(const std::string& path) {
  // ENOTDIR, a file somewhere along the way, is left for open to report as "not a folder".
  if (const int error = make_folders(path); error != 0 && error != ENOTDIR) return failure(error);
  // A link the user made to a folder of theirs is the user's choice.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOTDIR ? base::Unexpected(std::string("not a folder")) : failure(errno);
  struct stat st {};
  base::Expected<void, std::string> result;
  // Type and owner are checked on what was actually opened, before any mode change.
  if (fstat(fd, &st) != 0) {
    result = failure(errno);
  } else if (!S_ISDIR(st.st_mode)) {
    result = base::Unexpected(std::string("not a folder"));
  } else if (st.st_uid != geteuid()) {
    result = base::Unexpected(std::string("owned by another user"));
  } else if ((st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) {
    result = failure(errno);
  } else if (access(path.c_str(), W_OK | X_OK) != 0) {
    result = failure(errno);
  }
  close(fd);
  return result;
}

base::Expected<void, std::string> prepare_private_file(const std::string& path) {
  // O_NOFOLLOW makes open fail when the last component is a symbolic link; the umask can only
  // narrow the 0600.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return failure(errno);
  struct stat st {};
  base::Expected<void, std::string> result;
  if (fstat(fd, &st) != 0) {
    result = failure(errno);
  } else if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    result = base::Unexpected(std::string("not a file of this user"));
  } else if ((st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0) {
    result = failure(errno);
  }
  close(fd);
  return result;
}

}  // namespace platform::linux_
