#include "platform/linux/profile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/app_config.hpp"
#include "platform/linux/profile_folders.hpp"

namespace platform::linux_ {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

// The folder exists (created owner-only with any missing parents, as the
// XDG rules ask), is a folder of this user, and can be written. An
// existing folder keeps the mode the user gave it.
base::Expected<void, std::string> usable_folder(const std::string& path) {
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0 && errno != EEXIST && errno != ENOTDIR) {
    return base::Unexpected(errno_text(errno));
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return base::Unexpected(errno_text(errno));
  if (!S_ISDIR(st.st_mode)) return base::Unexpected(std::string("not a folder"));
  if (st.st_uid != geteuid()) return base::Unexpected(std::string("owned by another user"));
  if (access(path.c_str(), W_OK | X_OK) != 0) return base::Unexpected(errno_text(errno));
  return {};
}

// The cookie file holds the user's session: created 0600 before the engine
// opens it (SQLite would create it with the umask's mode), and narrowed to
// 0600 if it has wider rights. A link in its place is not followed.
base::Expected<void, std::string> private_cookie_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return base::Unexpected(errno_text(errno));
  struct stat st {};
  base::Expected<void, std::string> result;
  if (fstat(fd, &st) != 0) {
    result = base::Unexpected(errno_text(errno));
  } else if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    result = base::Unexpected(std::string("not a file of this user"));
  } else if ((st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0) {
    result = base::Unexpected(errno_text(errno));
  }
  close(fd);
  return result;
}

Profile in_memory() {
  Profile p;
  p.context.reset(webkit_web_context_new_ephemeral());
  return p;
}

}  // namespace

Profile open_profile(bool private_profile) {
  if (private_profile) return in_memory();

  auto folders = profile_folders(g_getenv("XDG_DATA_HOME"), g_getenv("XDG_CACHE_HOME"), g_get_home_dir(),
                                 config::kIdentifier);
  std::string failed_path;
  base::Expected<void, std::string> ready = base::Unexpected(std::string());
  if (!folders) {
    ready = base::Unexpected(folders.error());
  } else {
    const std::string cookies = cookie_file(*folders);
    for (const std::string* path : {&folders->data, &folders->cache}) {
      ready = usable_folder(*path);
      failed_path = *path;
      if (!ready) break;
    }
    if (ready) {
      failed_path = cookies;
      ready = private_cookie_file(cookies);
    }
  }
  if (!ready) {
    std::fprintf(stderr, "harumona-agent: the profile folder %s cannot be used (%s); this run keeps its sign-in in memory only\n",
                 failed_path.empty() ? "(none)" : failed_path.c_str(), ready.error().c_str());
    std::fflush(stderr);
    return in_memory();
  }

  GObjectHandle<WebKitWebsiteDataManager> manager(
      webkit_website_data_manager_new("base-data-directory", folders->data.c_str(), "base-cache-directory",
                                      folders->cache.c_str(), nullptr));
  Profile p;
  p.context.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
  p.persistent = true;
  // The engine keeps cookies in memory unless given a store. The SQLite
  // store writes each persistent cookie as it changes, so one set a moment
  // before a crash is there at the next start; session cookies are never
  // written.
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(p.context.get()),
                                               cookie_file(*folders).c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return p;
}

}  // namespace platform::linux_
