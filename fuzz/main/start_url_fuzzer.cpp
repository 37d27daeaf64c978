// Random argument lists through the program's start: the start URL option
// scan and override in the setup hook, and the deep-link facility's rule for
// a link given as the only argument.
//
// Input: the arguments, one per line, program path first.
//
// Besides crashes and sanitizer reports it traps when the window is sent
// anywhere but to the normalised address of the first option, when more
// than one navigation happens at start, when the option's origin is not
// admitted afterwards or another origin is, and when the facility records a
// link that is not the single argument of a link start.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "fuzz_program.hpp"
#include "main/start_url.hpp"
#include "shell/access.hpp"
#include "url/url.hpp"

namespace {

using fuzz_support::check;
using Kind = fuzz_support::FuzzBackend::Request::Kind;

constexpr std::size_t kMaxArgs = 64;
constexpr std::string_view kOutsider = "https://outsider.invalid";

std::vector<std::string> split_args(std::string_view text) {
  std::vector<std::string> args;
  std::size_t start = 0;
  while (args.size() < kMaxArgs) {
    const std::size_t end = text.find('\n', start);
    args.emplace_back(text.substr(start, end == text.npos ? text.npos : end - start));
    if (end == text.npos) break;
    start = end + 1;
  }
  return args;
}

std::optional<url::Url> parse_url(std::string_view text) {
  auto u = url::Url::parse(text);
  if (!u) return std::nullopt;
  return std::move(*u);
}

bool refused(const shell::CallResult& r, std::string_view command) {
  return r == shell::CallResult::reject(shell::acl_refusal_message(command));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz_support::ScriptedProbes probes;
  const std::vector<std::string> args = split_args(std::string_view(reinterpret_cast<const char*>(data), size));
  auto p = fuzz_support::start_program(args, probes);

  // The value: the rest of the first readable argument with the exact prefix.
  std::optional<std::string> value;
  for (const std::string& a : args) {
    if (base::is_valid_utf8(a) && a.size() >= 14 && a.compare(0, 14, "--desktop-url=") == 0) {
      value = a.substr(14);
      break;
    }
  }
  const auto found = program::find_start_url_option(args);
  check(found.has_value() == value.has_value());
  if (found) check(*found == *value);

  std::vector<std::string> navigations;
  for (const auto& r : p->backend->requests()) {
    check(r.kind == Kind::kCreateWindow || r.kind == Kind::kNavigate);
    if (r.kind == Kind::kNavigate) {
      check(r.target == "main");
      navigations.push_back(r.value);
    }
  }
  const auto target = value ? parse_url(*value) : std::nullopt;
  if (target) {
    check(navigations.size() == 1 && navigations[0] == target->href());
    const url::Origin origin = target->origin();
    if (!origin.is_opaque()) check(!refused(p->call("get_idle_time", "", origin.serialize()), "get_idle_time"));
    if (!origin.is_opaque() && origin.serialize() == kOutsider) return 0;
  } else {
    check(navigations.empty());
  }
  check(refused(p->call("get_idle_time", "", std::string(kOutsider)), "get_idle_time"));

  // A link start is exactly one argument after the program path, and it
  // must be text: bytes that are not UTF-8 are no link (like the option).
  const shell::CallResult current = p->call("plugin:deep-link|get_current", "", std::string(fuzz_support::kLocalOrigin));
  check(current.ok);
  const auto link = args.size() == 2 && base::is_valid_utf8(args[1]) ? parse_url(args[1]) : std::nullopt;
  if (link && link->scheme() == "harumona") {
    check(current.json == base::json::serialize(base::json::Value(base::json::Array{base::json::Value(link->href())})));
  } else {
    check(current.json == "null");
  }
  return 0;
}
