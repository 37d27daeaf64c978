// What a page's frame posts on the Linux page channel: "<origin>\n<request>",
// split at the first line break, then the request read by the protocol
// every backend shares.
//
// Input: the posted text, as it is.
//
// Besides crashes and sanitizer reports it traps when the split loses or
// moves a byte or leaves a line break in the origin, when a request is
// taken that the protocol's rules refuse (over the size limit, an id that
// is not a whole number below 2^53, a command or arguments that are not
// strings), when a taken request does not say the same again once written
// out, and when a reply to it is not one JSON object carrying its id.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "fuzz_check.hpp"
#include "platform/linux/page/page_channel_rules.hpp"
#include "shell/page_protocol.hpp"

namespace {

using fuzz_support::check;

constexpr double kMaxSafeInteger = 9007199254740991.0;

void check_request(std::string_view text) {
  const auto request = shell::parse_page_request(text);
  if (!request) {
    check(!request.error().empty());
    return;
  }
  check(text.size() <= shell::kMaxPageRequest);
  check(static_cast<double>(request->id) <= kMaxSafeInteger);
  check(base::is_valid_utf8(request->command) && base::is_valid_utf8(request->payload));

  // The same request as the page object writes it reads back the same.
  std::string again = "{\"id\":";
  base::json::append_u64(again, request->id);
  again += ",\"cmd\":" + base::json::quote(request->command) + ",\"args\":" + base::json::quote(request->payload) + "}";
  const auto reread = shell::parse_page_request(again);
  check(reread.has_value());
  check(reread->id == request->id && reread->command == request->command && reread->payload == request->payload);

  // What the text said, read independently of the protocol's reader.
  const auto value = base::json::parse(text);
  check(value.has_value() && value->is_object());
  const base::json::Value* id = value->find("id");
  check(id != nullptr && id->is_number() && id->as_number() == static_cast<double>(request->id));
  check(std::floor(id->as_number()) == id->as_number());
  check(value->find("cmd")->as_string() == request->command);
  check(value->find("args")->as_string() == request->payload);

  // A reply, resolving or rejecting with any JSON value, is one object with
  // the request's id.
  for (const shell::CallResult& result :
       {shell::CallResult::resolve(base::json::quote(request->payload)), shell::CallResult::reject(request->command),
        shell::CallResult::resolve("")}) {
    const auto reply = base::json::parse(shell::format_page_reply(request->id, result));
    check(reply.has_value() && reply->is_object());
    const base::json::Value* reply_id = reply->find("id");
    check(reply_id != nullptr && reply_id->is_number() && reply_id->as_number() == static_cast<double>(request->id));
    const base::json::Value* ok = reply->find("ok");
    check(ok != nullptr && ok->is_bool() && ok->as_bool() == result.ok);
    check(reply->find("value") != nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto message = platform::linux_::split_bridge_message(text);
  const auto cut = text.find('\n');
  check(message.has_value() == (cut != std::string_view::npos));
  if (message) {
    check(message->origin.find('\n') == std::string::npos);
    check(std::string(message->origin) + "\n" + std::string(message->request) == text);
    check_request(message->request);
  }
  // The request reader takes any text, not only what follows an origin.
  check_request(text);
  return 0;
}
