/*
 * Defines CallResult::reject, wrapping a message as a quoted JSON string.
 */
#include "shell/backend.hpp"

#include "base/json.hpp"

namespace shell {

CallResult CallResult::reject(std::string_view message) { return {false, base::json::quote(message)}; }

}  // namespace shell
