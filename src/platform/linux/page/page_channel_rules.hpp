// The page channel of the Linux backend, free of any toolkit type.
//
// The shared page object runs in the page's script world over a transport
// (page_transport_gtk.js) that hands each request, as a string, to the
// program's isolated script world (page_bridge_gtk.js) in the same frame. That
// half adds the frame's origin, as the frame's own isolated globals report
// it, and posts "<origin>\n<request>" to a script-message handler that
// exists only in the isolated world; the handler's reply goes back the same
// way. No fetch is made, so no page's content-security policy applies.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace platform::linux_ {

/// The names both halves and the backend share, defined here only.
inline constexpr std::string_view kChannelWorld = "harumona";          ///< isolated script world
inline constexpr std::string_view kChannelHandler = "harumona";        ///< script-message handler in it
/// The handler the top document's isolated half asks for the next event at;
/// its reply carries one event (page_protocol.hpp).
inline constexpr std::string_view kChannelEventsHandler = "harumona-events";
inline constexpr std::string_view kChannelRequestEvent = "harumona:request";
inline constexpr std::string_view kChannelReplyEvent = "harumona:reply";

/// The isolated world's script: page_bridge_gtk.js applied to the names above.
std::string channel_bridge_script();

/// The page world's script: the shared page object over page_transport.js.
std::string channel_page_script();

/// One message as the isolated world posts it, as views into its text.
struct BridgeMessage {
  std::string_view origin;   ///< the calling frame's serialized origin ("null" when opaque)
  std::string_view request;  ///< the page object's request text
};

/// Splits "<origin>\n<request>". Fails when there is no line break (a
/// serialized origin never holds one, so the first one ends it).
base::Expected<BridgeMessage, std::string> split_bridge_message(std::string_view text);

}  // namespace platform::linux_
