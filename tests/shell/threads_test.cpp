// The thread with a chosen stack size (the context thread's 8 MiB).
#include <gtest/gtest.h>

#include <cstdint>

#include "shell/threads.hpp"

#if defined(__linux__)
#include <pthread.h>
#endif

namespace shell {
namespace {

TEST(ThreadWithStack, RunsToCompletionOnAThreadWithTheStackAsked) {
  constexpr std::size_t kEightMiB = 8u * 1024 * 1024;
  bool ran = false;
  std::size_t stack = 0;
  auto r = run_on_thread_with_stack(kEightMiB, [&] {
    ran = true;
#if defined(__linux__)
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
#endif
  });
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(ran);  // finished before the call returned
#if defined(__linux__)
  EXPECT_GE(stack, kEightMiB);
  EXPECT_LT(stack, 2 * kEightMiB);
#endif
}

TEST(ThreadWithStack, ImpossibleStacksReportTheSystemError) {
  for (std::size_t bad : {std::size_t{1}, SIZE_MAX / 2}) {
    bool ran = false;
    auto r = run_on_thread_with_stack(bad, [&] { ran = true; });
    ASSERT_FALSE(r) << bad;
    EXPECT_FALSE(ran);
    EXPECT_NE(r.error().find("os error"), std::string::npos) << r.error();
  }
}

}  // namespace
}  // namespace shell
