// The one way the program stops itself: one line on standard error and an
// exit status, used by every documented fatal point.
#pragma once

#include <string_view>

namespace base {

/// Exit status after a fatal start-up failure.
inline constexpr int kFatalExitStatus = 101;

/// Writes `line` and a newline to standard error and ends the process with
/// `status`, without running static destructors.
[[noreturn]] void fatal(std::string_view line, int status = kFatalExitStatus);

/// Ends the process with `status` (the event loop's), the same way.
[[noreturn]] void exit_process(int status);

}  // namespace base
