// shell::run_on_thread_with_stack on POSIX threads: the stack size is set
// through the thread attributes, which std::thread does not expose.
#include <pthread.h>

#include <string>
#include <system_error>

#include "shell/threads.hpp"

namespace shell {
namespace {

std::string system_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

void* trampoline(void* arg) {
  (*static_cast<std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

base::Expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> fn) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return base::Unexpected(system_error_text(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, trampoline, &fn);
  pthread_attr_destroy(&attr);
  if (rc != 0) return base::Unexpected(system_error_text(rc));
  // `fn` lives on this stack until the join returns.
  if (int join = pthread_join(thread, nullptr); join != 0) return base::Unexpected(system_error_text(join));
  return {};
}

}  // namespace shell
