// The messages the page object (page_object.js) exchanges with the host, free
// of any engine type so that every backend speaks the same protocol.
//
//   request  {"id": n, "cmd": "<command>", "args": "<JSON text>"}
//   reply    {"id": n, "ok": true|false, "value": <JSON value>}
//   event    {"event": handler, "data": <JSON value>}   host to page only
//
// A request says only what was asked; who asked (frame, origin, web view)
// comes from the engine and is attached by the backend.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "shell/backend.hpp"

namespace shell {

/// Largest request text a backend accepts; a page has no reason to send more,
/// and a hostile one must not make the main thread buffer without bound.
inline constexpr std::size_t kMaxPageRequest = 16u << 20;

/// One request from the page object.
struct PageRequest {
  std::uint64_t id = 0;  ///< the page's correlation number, a whole number below 2^53
  std::string command;   ///< e.g. "get_idle_time"
  std::string payload;   ///< JSON text of the arguments
};

/// Reads a request. Fails for text over kMaxPageRequest, JSON that is not an
/// object with a whole-number `id`, a string `cmd` and a string `args`.
base::Expected<PageRequest, std::string> parse_page_request(std::string_view text);

/// The reply text for request `id`.
std::string format_page_reply(std::uint64_t id, const CallResult& result);

/// The message that hands `event_json` to the page's callback `handler`.
std::string format_page_event(std::uint64_t handler, std::string_view event_json);

/// The page object for a backend: page_object.js applied to the backend's
/// `transport` expression (see that file), as one script.
std::string page_object_script(std::string_view transport_js);

}  // namespace shell
