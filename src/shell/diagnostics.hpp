// One line on standard error for something the program works around (a
// folder it cannot use, an answer it cannot keep), named after the program.
#pragma once

#include <string_view>

namespace shell {

/// Writes "<executable name>: <line>" and a newline to standard error, now.
void warn(std::string_view line);

}  // namespace shell
