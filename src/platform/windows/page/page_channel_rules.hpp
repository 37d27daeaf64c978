// The web view's decisions that need no engine: which origin a message's
// sender has, which addresses never load, which requests are the local
// origin's and what the page channel's transport is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/policy/navigation_rules.hpp"

namespace platform::windows {

/// The host name the embedded files are served under.
inline constexpr std::string_view kLocalHost = "harumona.localhost";

/// "http://harumona.localhost", or https when the window settings ask for it.
std::string local_origin(bool use_https_scheme);

/// The serialized origin of the document at `source` (the engine's Source of
/// a message's sender, UTF-8), or "null": only http and https documents have
/// an origin that can be admitted; about:, data:, blob:, file: and anything
/// unparsable count as opaque.
std::string origin_of_source(std::string_view source);

// The navigation rules are the shell's, the same as on every backend.
using shell::absolute_window_url;
using shell::is_blocked_navigation;

/// True for a frame's navigation to `uri` the view cancels: the blocked
/// addresses, and any address on `local_origin` while the top document
/// (`top_source`) is not on it. Only a top document of the local origin and
/// its frames of that origin are served from memory on every runtime; on
/// older ones the rest would go to the network, where whatever answers
/// would pass for the local origin.
bool is_refused_frame_navigation(std::string_view uri, std::string_view top_source, std::string_view local_origin);

/// The percent-decoded path of `uri` when it is an address on `origin`
/// ("/" when it has none), without its query and fragment; nothing otherwise.
std::optional<std::string> local_path_of(std::string_view uri, std::string_view origin);

/// The response headers for an embedded file of `mime_type`.
std::string served_headers(std::string_view mime_type);

/// The page object's transport over the engine's web messages
/// (window.chrome.webview), captured before any page script runs:
/// page_transport_win32.js, compiled in.
std::string_view web_message_transport();

}  // namespace platform::windows
