/*
 * Reads and writes one answers file in a folder through POSIX calls. read opens the file without
 * following links, accepts only a regular file owned by the effective user that neither group nor
 * others can write, and reads it in 8192-byte chunks. write puts the bytes in a new temporary file
 * next to it, syncs that file, and renames it over the path.
 */
#include "platform/linux/permissions/permission_file_posix.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::linux_ {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

// A real answers file is a few kilobytes; reading stops well past that.
constexpr std::size_t kReadLimit = 2u << 20;

// Closes its descriptor when it goes out of scope unless release handed it over, so every early
// return closes the file.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

PermissionFilePosix::PermissionFilePosix(std::string folder, std::string_view name)
    : folder_(std::move(folder)), path_(folder_ + "/" + std::string(name)) {}

base::Expected<std::string, std::string> PermissionFilePosix::read() {
  // O_NONBLOCK keeps open from waiting on a FIFO at this path; the regular-file check below then
  // turns it down.
  Fd fd(open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    // A missing file reads as empty text, not as an error.
    if (errno == ENOENT) return std::string();
    return base::Unexpected(errno_text(errno));
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return base::Unexpected(errno_text(errno));
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    return base::Unexpected(std::string("not a file of this user"));
  }
  // Answers someone else could have written are no answers of the user's.
  if ((st.st_mode & 022) != 0) return base::Unexpected(std::string("writable by others"));
  std::string text;
  char buf[8192];
  // The limit is checked before each read, so the returned text can reach 2 MiB plus one 8192-byte
  // chunk; a longer file is cut off there.
  while (text.size() <= kReadLimit) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Unexpected(errno_text(errno));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

base::Expected<void, std::string> PermissionFilePosix::write(std::string_view bytes) {
  std::string temp = path_ + ".XXXXXX";
  // mkostemp creates the file itself (O_EXCL, mode 0600): nothing that
  // exists under that name, a link included, is opened.
  Fd fd(mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return base::Unexpected(errno_text(errno));
  const auto fail = [&](int error) -> base::Expected<void, std::string> {
    unlink(temp.c_str());
    return base::Unexpected(errno_text(error));
  };
  if (fchmod(fd.get(), 0600) != 0) return fail(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (fsync(fd.get()) != 0) return fail(errno);
  if (close(fd.release()) != 0) return fail(errno);
  // rename swaps the path in one step, so a reader finds either the old file or the new one; each
  // failure before this point deletes the temporary file.
  if (rename(temp.c_str(), path_.c_str()) != 0) return fail(errno);
  return {};
}

}  // namespace platform::linux_
