// Thread creation that the standard library cannot express.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "base/expected.hpp"

namespace shell {

/// Runs `fn` on a new thread whose stack is `stack_bytes`, and waits until it
/// has finished. Fails with the system's description of the error when the
/// thread cannot be created. Implemented per platform (pthreads, Win32).
base::Expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes,
                                                           std::function<void()> fn);

}  // namespace shell
