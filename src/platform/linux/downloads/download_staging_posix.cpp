/*
 * Stages downloads in a private, locked folder inside the downloads folder, then moves each
 * finished file out under a name that never replaces an existing entry. A StagingFolder holds
 * descriptors for that folder and its parent. create must succeed before deliver, and destruction
 * or move-assignment empties and removes the folder. Work after opening goes through those
 * descriptors and compares inodes, so a link is not followed and a folder swapped in under the
 * name is not removed. remove_stale_staging_folders clears leftover folders with the same prefix,
 * skipping those another instance still holds locked.
 */
#include "platform/linux/downloads/download_staging_posix.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "shell/policy/download_name.hpp"

namespace platform::linux_ {
namespace {

// Beyond this many files of one name something is wrong; the download fails.
constexpr unsigned kMaxNumberedNames = 10000;

std::string errno_text(int error) { return std::strerror(error); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The names in the folder open as `fd` (the descriptor stays open).
std::vector<std::string> entries(int fd) {
  std::vector<std::string> names;
  // closedir closes the descriptor it is given, so a duplicate is read. The duplicate shares fd's
  // offset, hence the rewinddir before reading.
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return names;
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    close(copy);
    return names;
  }
  rewinddir(dir);
  while (const dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  closedir(dir);
  return names;
}

// Empties the folder `fd` of files and links (a link is removed, never
// followed), then removes the folder `name` from `parent_fd` if it is
// still that folder.
void remove_folder(int parent_fd, const std::string& name, int fd) {
  // Subfolders are left in place; the final AT_REMOVEDIR then fails and the folder stays.
  for (const std::string& entry : entries(fd)) {
    struct stat st {};
    if (fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
      unlinkat(fd, entry.c_str(), 0);
    }
  }
  struct stat ours {};
  struct stat there {};
  // The name is removed only if it still names the folder open as fd.
  if (fstat(fd, &ours) == 0 && fstatat(parent_fd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      same_file(ours, there)) {
    unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
  }
}

// Moves `from` in `from_fd` to `to` in `to_fd` unless `to` exists.
int move_no_replace(int from_fd, const char* from, int to_fd, const char* to) {
  // Returns 0 on success or the errno; EEXIST means the name is taken.
  if (renameat2(from_fd, from, to_fd, to, RENAME_NOREPLACE) == 0) return 0;
  // EINVAL or ENOSYS means the flag or the call is unsupported; every other error is final.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a new hard link fails on any name that
  // exists, link or not, and follows nothing.
  if (linkat(from_fd, from, to_fd, to, 0) != 0) return errno;
  // The file already has its new name; a failed unlink leaves only an extra link in the staging
  // folder, which remove_folder deletes.
  unlinkat(from_fd, from, 0);
  return 0;
}

}  // namespace

base::Expected<StagingFolder, std::string> StagingFolder::create(const std::string& downloads_folder) {
  StagingFolder s;
  s.parent_fd_ = open(downloads_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (s.parent_fd_ < 0) return base::Unexpected(errno_text(errno));
  std::string path = downloads_folder + "/" + std::string(kStagingPrefix) + "XXXXXX";
  if (mkdtemp(path.data()) == nullptr) return base::Unexpected(errno_text(errno));  // mode 0700
  s.name_ = path.substr(path.rfind('/') + 1);
  s.path_ = std::move(path);
  // The folder is reopened by name with O_NOFOLLOW and checked for owner and for no group or other
  // bits, so a link or another user's folder under that name is refused.
  s.folder_fd_ = openat(s.parent_fd_, s.name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (s.folder_fd_ < 0 || fstat(s.folder_fd_, &st) != 0) return base::Unexpected(errno_text(errno));
  if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    return base::Unexpected(std::string("the staging folder was replaced"));
  }
  // The lock lasts while folder_fd_ is open and tells remove_stale_staging_folders that a running
  // instance uses the folder. On any failure here, s's destructor removes the folder when both
  // descriptors are open.
  if (flock(s.folder_fd_, LOCK_EX | LOCK_NB) != 0) return base::Unexpected(errno_text(errno));
  return s;
}

// The moved-from object keeps -1 descriptors, so its destructor removes nothing.
StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : folder_fd_(std::exchange(other.folder_fd_, -1)),
      parent_fd_(std::exchange(other.parent_fd_, -1)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)) {}

StagingFolder& StagingFolder::operator=(StagingFolder&& other) noexcept {
  if (this != &other) {
    // The folder this object held is removed before it takes the other's.
    remove();
    folder_fd_ = std::exchange(other.folder_fd_, -1);
    parent_fd_ = std::exchange(other.parent_fd_, -1);
    name_ = std::move(other.name_);
    path_ = std::move(other.path_);
  }
  return *this;
}

StagingFolder::~StagingFolder() { remove(); }

void StagingFolder::close_handles() {
  if (folder_fd_ >= 0) close(folder_fd_);
  if (parent_fd_ >= 0) close(parent_fd_);
  folder_fd_ = parent_fd_ = -1;
}

void StagingFolder::remove() {
  if (folder_fd_ >= 0 && parent_fd_ >= 0) remove_folder(parent_fd_, name_, folder_fd_);
  close_handles();
}

base::Expected<std::string, std::string> StagingFolder::deliver(std::string_view staged, std::string_view name) {
  if (folder_fd_ < 0) return base::Unexpected(std::string("the staging folder is gone"));
  const std::string from(staged);
  struct stat st {};
  // Checked without following links, so only a regular file is moved.
  if (fstatat(folder_fd_, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return base::Unexpected(errno_text(errno));
  if (!S_ISREG(st.st_mode)) return base::Unexpected(std::string("the engine left no plain file"));
  // Tries numbered names from n = 0 up to kMaxNumberedNames - 1: e.g. if the names for 0 and 1
  // exist, the file goes under the name for 2. Any error but EEXIST ends the search. The name used
  // inside the downloads folder is returned.
  for (unsigned n = 0; n < kMaxNumberedNames; ++n) {
    const std::string to = shell::numbered_download_name(name, n);
    const int error = move_no_replace(folder_fd_, from.c_str(), parent_fd_, to.c_str());
    if (error == 0) return to;
    if (error != EEXIST) return base::Unexpected(errno_text(error));
  }
  return base::Unexpected(std::string("too many files of that name"));
}

unsigned remove_stale_staging_folders(const std::string& downloads_folder) {
  const int parent = open(downloads_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return 0;
  unsigned removed = 0;
  for (const std::string& name : entries(parent)) {
    // Only entries starting with kStagingPrefix are considered.
    if (name.compare(0, kStagingPrefix.size(), kStagingPrefix) != 0) continue;
    const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;  // not a folder, or a link
    struct stat st {};
    // Locked: a running instance's download.
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      remove_folder(parent, name, fd);
      struct stat after {};
      // Counted only when the name is gone afterwards; a folder that still holds subfolders stays
      // and is not counted.
      if (fstatat(parent, name.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0) ++removed;
    }
    close(fd);
  }
  close(parent);
  return removed;
}

}  // namespace platform::linux_
