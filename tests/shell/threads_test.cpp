// The thread with a chosen stack size (the context thread's 8 MiB).
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "shell/threads.hpp"

#if defined(__linux__)
#include <pthread.h>
#endif

namespace shell {
namespace {

constexpr std::size_t kEightMiB = 8u * 1024 * 1024;

TEST(ThreadWithStack, RunsToCompletionBeforeReturning) {
  bool ran = false;
  auto r = run_on_thread_with_stack(kEightMiB, [&] { ran = true; });
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(ran);
}

TEST(ThreadWithStack, AnExceptionComesBackAsAnError) {
  struct Case {
    std::function<void()> fn;
    const char* message;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("out of memory"); }, "out of memory"},
      {[] { throw 42; }, "an exception of unknown type"},
  };
  for (const auto& c : cases) {
    auto r = run_on_thread_with_stack(kEightMiB, c.fn);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().kind, ThreadError::Kind::kThrew);
    EXPECT_EQ(r.error().message, c.message);
  }
}

#if defined(__linux__)
TEST(ThreadWithStack, TheThreadHasTheStackAsked) {
  std::size_t stack = 0;
  auto r = run_on_thread_with_stack(kEightMiB, [&] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
  });
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_GE(stack, kEightMiB);
  EXPECT_LT(stack, 2 * kEightMiB);
}
#endif

TEST(ThreadWithStack, ImpossibleStacksReportTheSystemError) {
  std::vector<std::size_t> impossible{SIZE_MAX / 2};
#if !defined(_WIN32)
  impossible.push_back(1);  // below PTHREAD_STACK_MIN; Windows rounds it up instead
#endif
  for (std::size_t bad : impossible) {
    bool ran = false;
    auto r = run_on_thread_with_stack(bad, [&] { ran = true; });
    ASSERT_FALSE(r) << bad;
    EXPECT_FALSE(ran);
    EXPECT_EQ(r.error().kind, ThreadError::Kind::kNotStarted);
    EXPECT_FALSE(r.error().message.empty());
  }
}

}  // namespace
}  // namespace shell
