// shell::run_on_thread_with_stack for Windows.
//
// std::thread cannot choose a stack size, so the thread is made with
// _beginthreadex (which also sets up the C runtime's per-thread state). The
// size is passed as the reservation, not the commit: committing 8 MiB up
// front would charge it all against the commit limit for a short-lived
// thread that touches a fraction of it.
#include <windows.h>

#include <process.h>

#include <cerrno>
#include <utility>

#include "platform/windows/support/text_win32.hpp"
#include "shell/threads.hpp"

namespace shell {
namespace {

struct ThreadJob {
  std::function<void()> fn;
  base::Expected<void, ThreadError> outcome;
};

unsigned __stdcall thread_main(void* arg) {
  // An exception must not end the process from a foreign thread with no
  // message, nor be rethrown into a caller that expects an error value;
  // hand it to the waiting caller as one.
  auto* job = static_cast<ThreadJob*>(arg);
  job->outcome = run_catching(job->fn);
  return 0;
}

}  // namespace

base::Expected<void, ThreadError> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> fn) {
  if (stack_bytes > 0xFFFFFFFFu) {
    return base::Unexpected(ThreadError{ThreadError::Kind::kNotStarted, "stack size too large"});
  }
  ThreadJob job{std::move(fn), {}};
  const uintptr_t handle = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), &thread_main, &job,
                                          STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) {
    // _beginthreadex reports through errno, but it has also left the Win32
    // code of the failed CreateThread, which says more.
    DWORD code = GetLastError();
    if (code == 0) code = errno == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER;
    return base::Unexpected(ThreadError{ThreadError::Kind::kNotStarted, platform::windows::describe_error(code)});
  }
  auto* thread = reinterpret_cast<HANDLE>(handle);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return job.outcome;
}

}  // namespace shell
