/*
 * Parses page requests and builds replies, events and the page object script as plain JSON text.
 * parse_page_request checks the envelope only: the arguments stay unparsed text for the command's
 * handler. Replies and events splice the given JSON value in as it is, with empty text standing
 * for null.
 */
#include "shell/page_protocol.hpp"

#include <cmath>

#include "base/json.hpp"

namespace shell {

std::string_view page_object_source();  // generated from page_object.js

namespace {
constexpr double kMaxSafeInteger = 9007199254740991.0;  // 2^53 - 1, as in the page's Number
}

base::Expected<PageRequest, std::string> parse_page_request(std::string_view text) {
  // The size check comes before parsing, so oversized text is never parsed.
  if (text.size() > kMaxPageRequest) return base::Unexpected(std::string("request too large"));
  auto parsed = base::json::parse(text);
  if (!parsed) return base::Unexpected("request is not JSON: " + parsed.error());
  const base::json::Value& v = *parsed;
  if (!v.is_object()) return base::Unexpected(std::string("request is not an object"));
  const base::json::Value* id = v.find("id");
  const base::json::Value* cmd = v.find("cmd");
  const base::json::Value* args = v.find("args");
  if (!id || !id->is_number()) return base::Unexpected(std::string("request has no numeric id"));
  double n = id->as_number();
  // This is written as a negated range test so that NaN, whose comparisons are all false, is
  // refused too; -1, 2.5 and 2^53 all fail, and 42 passes.
  if (!(n >= 0 && n <= kMaxSafeInteger) || std::floor(n) != n)
    return base::Unexpected(std::string("request id is not a whole number"));
  if (!cmd || !cmd->is_string()) return base::Unexpected(std::string("request has no command"));
  if (!args || !args->is_string()) return base::Unexpected(std::string("request has no arguments"));
  return PageRequest{static_cast<std::uint64_t>(n), cmd->as_string(), args->as_string()};
}

std::string format_page_reply(std::uint64_t id, const CallResult& result) {
  std::string out = "{\"id\":";
  base::json::append_u64(out, id);
  out += result.ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"value\":";
  // For example, id 7 with ok set and json "true" gives {"id":7,"ok":true,"value":true}.
  out += result.json.empty() ? "null" : result.json;
  out += '}';
  return out;
}

std::string format_page_event(std::uint64_t handler, std::string_view event_json) {
  std::string out = "{\"event\":";
  base::json::append_u64(out, handler);
  out += ",\"data\":";
  out += event_json.empty() ? std::string_view("null") : event_json;
  out += '}';
  return out;
}

std::string page_object_script(std::string_view transport_js) {
  std::string out;
  std::string_view source = page_object_source();
  // The eight extra bytes cover the six characters added around the source: "(", ")(" and ");\n".
  out.reserve(source.size() + transport_js.size() + 8);
  out += '(';
  out += source;
  out += ")(";
  out += transport_js;
  out += ");\n";
  return out;
}

}  // namespace shell
