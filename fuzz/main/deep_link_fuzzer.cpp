// Deep-link announcements with any payload, through the program's listener
// (subscribed by the setup hook) and, for accepted ones, once more through
// the deep-link facility's own announcement of the parsed URLs.
//
// Besides crashes and sanitizer reports it traps when the accept/reject
// rule breaks (an array of absolute-URL strings is the only thing taken,
// whole or not at all), and when the window is asked for anything but
// "about:blank", the root target and focus, once per sign-in callback URL,
// in order: nothing in a payload may choose where the window goes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "fuzz_program.hpp"
#include "main/deep_links.hpp"
#include "main/sign_in.hpp"
#include "shell/deep_link.hpp"
#include "url/url.hpp"

namespace {

using fuzz_support::check;
using Request = fuzz_support::FuzzBackend::Request;
using Kind = Request::Kind;

// Accepted exactly when the payload is a JSON array whose elements are all
// strings that parse as absolute URLs.
bool acceptable(std::string_view payload) {
  auto v = base::json::parse(payload);
  if (!v || !v->is_array()) return false;
  for (const auto& e : v->as_array()) {
    if (!e.is_string() || !url::Url::parse(e.as_string())) return false;
  }
  return true;
}

std::vector<Request> expected_requests(const std::vector<url::Url>& urls, const std::string& root) {
  std::vector<Request> out;
  for (const url::Url& u : urls) {
    if (u.scheme() != "harumona" || u.pathname() != "/auth/callback") continue;
    out.push_back({Kind::kNavigate, "main", "about:blank"});
    // The delayed step runs inside the handler in this build of the program.
    out.push_back({Kind::kNavigate, "main", root});
    out.push_back({Kind::kFocus, "main", ""});
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz_support::ScriptedProbes probes;
  static auto program = fuzz_support::start_program({"/opt/harumona/harumona-agent"}, probes);
  static const std::string root = *program::root_target(program->app);
  fuzz_support::Program& p = *program;
  const std::string payload(reinterpret_cast<const char*>(data), size);

  const auto urls = program::parse_deep_link_payload(payload);
  check(urls.has_value() == acceptable(payload));
  if (urls) {
    const auto array = base::json::parse(payload)->as_array();
    check(array.size() == urls->size());
    for (std::size_t i = 0; i < urls->size(); ++i) {
      check((*urls)[i].href() == url::Url::parse(array[i].as_string())->href());
    }
  }
  const std::vector<Request> expected = urls ? expected_requests(*urls, root) : std::vector<Request>{};

  // As an emitter on the bus would deliver it.
  p.backend->clear_requests();
  p.app.emit(shell::deep_link::kNewUrlEvent, payload);
  p.backend->drain();
  check(p.backend->requests() == expected);

  // As the facility announces URLs it received: its JSON must carry every
  // URL through the listener unchanged.
  if (urls) {
    shell::deep_link::DeepLink* facility = shell::deep_link::facility(p.app);
    check(facility != nullptr);
    p.backend->clear_requests();
    facility->announce(p.app, *urls);
    p.backend->drain();
    check(p.backend->requests() == expected);
    const auto current = facility->current();
    check(current && current->size() == urls->size());
  }
  return 0;
}
