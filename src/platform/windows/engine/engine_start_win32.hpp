// Waiting for the engine's asynchronous steps (the environment, the
// controller, the page scripts) in the thread's message loop, each within one
// bound: a runtime that never completes a creation must not leave a process
// running with nothing to show for it.
#pragma once

#include <chrono>
#include <string>

namespace platform::windows {

/// How long one step of the engine's start may take: long enough for a first
/// start on a slow machine (the runtime then sets up its profile). The test
/// build of the program shortens it through its observer.
std::chrono::milliseconds engine_start_bound();

enum class Waited {
  done,       ///< the step completed
  quit,       ///< the loop was asked to quit (the quit message is posted again)
  timed_out,  ///< the bound passed first
};

/// Runs the thread's message loop until `done` turns true, the loop is asked
/// to quit, or `bound` has passed.
Waited wait_in_message_loop(const bool& done, std::chrono::milliseconds bound);

/// The error for a step that did not complete, e.g. "creating the WebView2
/// environment did not complete within 60 s"; "" for Waited::done.
std::string unfinished_step(Waited waited, const char* step, std::chrono::milliseconds bound);

}  // namespace platform::windows
