// Where the engine keeps the user's profile (sign-in, site storage), and
// with it the program's permission answers.
#pragma once

#include <string>

#include "base/expected.hpp"

namespace platform::windows {

/// The per-user folder the engine keeps its profile in:
/// %LOCALAPPDATA%\<application identifier>.
base::Expected<std::wstring, std::string> user_data_folder();

}  // namespace platform::windows
