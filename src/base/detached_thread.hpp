// Detached threads: the sampling loop and the delayed sign-in step each run
// on one, and a thread that cannot be started ends the program.
#pragma once

#include <functional>
#include <string>

#include "base/expected.hpp"

namespace base {

/// Runs a function on a new detached thread, or says why it could not
/// ("<system message> (os error N)"). Replaceable in tests.
using SpawnFn = std::function<Expected<void, std::string>(std::function<void()>)>;

/// A detached std::thread (no name, default stack) running `fn`.
Expected<void, std::string> spawn_detached(std::function<void()> fn);

/// Starts `fn` through `spawn` (empty: spawn_detached). A thread that cannot
/// be started is fatal: "failed to spawn thread: <error>", status 101.
void start_detached_or_exit(std::function<void()> fn, const SpawnFn& spawn = {});

}  // namespace base
