#include "platform/linux/ipc_protocol.hpp"

#include "base/utf8.hpp"
#include "platform/linux/schemes.hpp"

namespace platform::linux_ {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Headers every answer to a caller carries. Allow-Origin echoes the one
// origin the engine reported (including "null" for opaque origins): the
// access decision has already been made natively, so this only lets the
// caller read its own answer; "*" would let any frame read any answer.
void add_cors(HttpAnswer& a, std::string_view origin) {
  a.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  a.headers.emplace_back("Vary", "Origin");
  a.headers.emplace_back("Cache-Control", "no-store");
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

base::Expected<std::string, std::string> command_from_ipc_uri(std::string_view uri) {
  const std::string_view prefix = kIpcEndpoint;
  if (uri.substr(0, prefix.size()) != prefix) {
    return base::Unexpected(std::string("not a page-command address"));
  }
  std::string_view rest = uri.substr(prefix.size());
  // The engine strips fragments; a query has no meaning here and is dropped.
  if (const auto end = rest.find_first_of("?#"); end != std::string_view::npos) rest = rest.substr(0, end);
  // encodeURIComponent escapes "/", so a raw slash means a hand-made address.
  if (rest.empty() || rest.find('/') != std::string_view::npos) {
    return base::Unexpected(std::string("no command in the address"));
  }
  return base::repair_utf8(percent_decode(rest));
}

HttpAnswer answer_call(const shell::CallResult& result, std::string_view origin) {
  HttpAnswer a;
  a.status = result.ok ? kStatusResolve : kStatusReject;
  a.reason = result.ok ? "OK" : "Rejected";
  a.content_type = "application/json";
  a.body = result.json;
  add_cors(a, origin);
  return a;
}

HttpAnswer answer_preflight(std::string_view origin) {
  HttpAnswer a;
  a.status = 204;
  a.reason = "No Content";
  add_cors(a, origin);
  a.headers.emplace_back("Access-Control-Allow-Methods", "POST");
  a.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type");
  a.headers.emplace_back("Access-Control-Max-Age", "600");
  return a;
}

HttpAnswer answer_refused(int status, std::string_view reason) {
  HttpAnswer a;
  a.status = status;
  a.reason = std::string(reason);
  a.content_type = "text/plain";
  a.headers.emplace_back("Cache-Control", "no-store");
  return a;
}

}  // namespace platform::linux_
