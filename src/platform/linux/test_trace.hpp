// Test-build trace of what the window does, for the end-to-end tests.
//
// The end-to-end tests must see navigations the page cannot report itself
// (a page that is replaced cannot tell that it was replaced, and about:blank
// runs no test script). In the test executable (compiled with
// HARUMONA_TEST_BUILD) the backend writes one line per event to the file
// descriptor named by HARUMONA_TEST_TRACE_FD. The shipped program compiles
// this to nothing and reads no environment variable.
#pragma once

#include <string_view>

namespace platform::linux_ {

/// True in the test build (whether or not a trace file descriptor is set):
/// callers skip building trace lines otherwise.
constexpr bool test_trace_compiled() {
#ifdef HARUMONA_TEST_BUILD
  return true;
#else
  return false;
#endif
}

/// Writes the CLOCK_MONOTONIC time in seconds, a space, `line` and a newline
/// to the trace, if there is one.
void test_trace(std::string_view line);

}  // namespace platform::linux_
