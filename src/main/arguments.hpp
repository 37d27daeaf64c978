// The process arguments as UTF-8 text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

/// The arguments, program path first. On POSIX they are the bytes of argv
/// as given; on Windows they come from the UTF-16 command line, converted
/// (argc/argv are then ignored).
std::vector<std::string> process_arguments(int argc, char** argv);

/// One UTF-16 argument (Windows) as UTF-8. A lone surrogate is not repaired
/// to U+FFFD: it is written in its three-byte form, which is not valid
/// UTF-8, so that readers of arguments as text skip the argument, as they
/// skip an argument of non-UTF-8 bytes on POSIX. Valid text converts as usual.
std::string argument_from_utf16(std::u16string_view arg);

}  // namespace app
