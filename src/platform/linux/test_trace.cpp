#include "platform/linux/test_trace.hpp"

#ifdef HARUMONA_TEST_BUILD
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#endif

namespace platform::linux_ {

#ifdef HARUMONA_TEST_BUILD
namespace {

int trace_fd() {
  static const int fd = [] {
    const char* v = std::getenv("HARUMONA_TEST_TRACE_FD");
    if (v == nullptr || *v == '\0') return -1;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return (*end == '\0' && n > 2 && n < 1024) ? static_cast<int>(n) : -1;
  }();
  return fd;
}

}  // namespace

void test_trace(std::string_view line) {
  const int fd = trace_fd();
  if (fd < 0) return;
  static std::mutex mu;
  // The time of the event, not of its reading: the tests measure delays
  // between events, and the reader may be late on a loaded machine.
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%lld.%09ld ", static_cast<long long>(now.tv_sec), now.tv_nsec);
  std::string out(stamp);
  out.append(line);
  out.push_back('\n');
  std::lock_guard<std::mutex> lock(mu);
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}
#else
void test_trace(std::string_view) {}
#endif

}  // namespace platform::linux_
