// shell::run_on_thread_with_stack on POSIX threads: the stack size is set
// through the thread attributes, which std::thread does not expose.
#include <pthread.h>

#include <string>
#include <system_error>

#include "shell/threads.hpp"

namespace shell {
namespace {

base::Unexpected<ThreadError> not_started(int code) {
  return base::Unexpected(ThreadError{ThreadError::Kind::kNotStarted, std::system_category().message(code) +
                                                                          " (os error " + std::to_string(code) + ")"});
}

struct ThreadJob {
  std::function<void()> fn;
  base::Expected<void, ThreadError> outcome;
};

void* trampoline(void* arg) {
  // An exception must not leave a thread's start routine: that ends the
  // process with no word of why. The waiting caller gets it instead.
  auto* job = static_cast<ThreadJob*>(arg);
  job->outcome = run_catching(job->fn);
  return nullptr;
}

}  // namespace

base::Expected<void, ThreadError> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> fn) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return not_started(rc);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  ThreadJob job{std::move(fn), {}};
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, trampoline, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return not_started(rc);
  // `job` lives on this stack until the join returns.
  if (int join = pthread_join(thread, nullptr); join != 0) return not_started(join);
  return job.outcome;
}

}  // namespace shell
