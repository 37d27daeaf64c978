// Thread creation that the standard library cannot express.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

#include "base/expected.hpp"

namespace shell {

/// Why run_on_thread_with_stack() did not run its function to the end.
struct ThreadError {
  enum class Kind {
    kNotStarted,  ///< the system could not create the thread
    kThrew,       ///< the function ended by an exception
  };
  Kind kind = Kind::kNotStarted;
  /// The system's description of the error, or the exception's what().
  std::string message;
};

/// Runs `fn` on a new thread whose stack is `stack_bytes`, and waits until it
/// has finished. An exception leaving `fn` is caught on that thread and
/// comes back as an error, never as a termination. Implemented per platform
/// (pthreads, Win32).
base::Expected<void, ThreadError> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> fn);

/// Runs `fn`, turning an exception that leaves it into an error of kind
/// kThrew: the body of every platform's thread entry point.
inline base::Expected<void, ThreadError> run_catching(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return base::Unexpected(ThreadError{ThreadError::Kind::kThrew, e.what()});
  } catch (...) {
    return base::Unexpected(ThreadError{ThreadError::Kind::kThrew, "an exception of unknown type"});
  }
  return {};
}

}  // namespace shell
