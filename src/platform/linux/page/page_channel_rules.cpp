/*
 * Builds the two injected scripts by applying each generated source to one JSON object of the
 * shared channel names, and splits what the isolated world posts into origin and request.
 */
#include "platform/linux/page/page_channel_rules.hpp"

#include "base/json.hpp"
#include "shell/page_protocol.hpp"

namespace platform::linux_ {

std::string_view page_bridge_source();     // generated from page_bridge_gtk.js
std::string_view page_transport_source();  // generated from page_transport_gtk.js

namespace {

// The names as the argument both scripts are applied to.
std::string names_object() {
  return "{\"handler\":" + base::json::quote(kChannelHandler) + ",\"events\":" + base::json::quote(kChannelEventsHandler) +
         ",\"request\":" + base::json::quote(kChannelRequestEvent) +
         ",\"reply\":" + base::json::quote(kChannelReplyEvent) + "}";
}

// Gives "(<source>)(<names>)", so each generated source has to be one function expression that
// takes the names object.
std::string applied(std::string_view source) {
  std::string out = "(";
  out += source;
  out += ")(";
  out += names_object();
  out += ")";
  return out;
}

}  // namespace

std::string channel_bridge_script() { return applied(page_bridge_source()) + ";\n"; }

std::string channel_page_script() { return shell::page_object_script(applied(page_transport_source())); }

// Only the first line break splits: "null\nab\ncd" gives origin "null" and request "ab\ncd". Both
// views point into `text`, which must outlive the result.
base::Expected<BridgeMessage, std::string> split_bridge_message(std::string_view text) {
  const auto cut = text.find('\n');
  if (cut == std::string_view::npos) return base::Unexpected(std::string("no origin in the message"));
  return BridgeMessage{text.substr(0, cut), text.substr(cut + 1)};
}

}  // namespace platform::linux_
