// The wire rules of the page-command transport, free of any toolkit type so
// that they can be tested without a display.
//
// A call is `POST harumona-ipc://localhost/<percent-encoded command>` with the
// JSON arguments as a text/plain body (a CORS "simple" request, so the engine
// sends no preflight). The engine adds the calling frame's `Origin` header;
// that header, never the body, says who called. The answer is the JSON value
// with status 200 (resolve) or 400 (reject), and CORS headers that admit
// exactly the calling origin so that only the caller can read its answer.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "shell/backend.hpp"

namespace platform::linux_ {

inline constexpr int kStatusResolve = 200;
inline constexpr int kStatusReject = 400;

/// Largest call body read; a page has no reason to send more, and a hostile
/// one must not make the main thread buffer without bound.
inline constexpr std::size_t kMaxCallBody = 16u << 20;

/// An HTTP-style answer handed to the engine.
struct HttpAnswer {
  int status = 200;
  std::string reason;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

/// `%XX` escapes decoded; a malformed escape stays as it is.
std::string percent_decode(std::string_view text);

/// The command named by a transport URI, as valid UTF-8. Fails for another
/// scheme or host, an empty command, or a command that is not one path
/// segment.
base::Expected<std::string, std::string> command_from_ipc_uri(std::string_view uri);

/// The answer to a finished call from `origin`.
HttpAnswer answer_call(const shell::CallResult& result, std::string_view origin);

/// The answer to a CORS preflight (OPTIONS) from `origin`. The engine does
/// not preflight our simple requests, but a page may still send one.
HttpAnswer answer_preflight(std::string_view origin);

/// A request the transport does not take (no Origin header, wrong method,
/// bad URI, body too large). No CORS headers: the caller learns nothing.
HttpAnswer answer_refused(int status, std::string_view reason);

}  // namespace platform::linux_
