// The process arguments as UTF-8 text.
#pragma once

#include <string>
#include <vector>

namespace program {

/// The arguments, program path first. On POSIX they are the bytes of argv
/// as given; on Windows they come from the UTF-16 command line, converted
/// (argc/argv are then ignored).
std::vector<std::string> process_arguments(int argc, char** argv);

}  // namespace program
