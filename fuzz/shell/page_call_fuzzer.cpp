// Page calls with any name, payload, caller origin and window label through
// the program's page-command channel: the access decision, the facilities
// and the activity dispatcher, as start-up assembles them.
//
// Input (text, one field per line):
//   line 1      the probes: "TICK<tab>LAST<tab>NAME<tab>TITLE", idle for
//               TICK - LAST milliseconds (modulo 2^32); ticks that are not
//               decimal make the idle probe fail, fewer than four fields
//               make the foreground query fail
//   then, per call, four lines: window label, origin, command, payload
//
// Besides crashes and sanitizer reports it traps on a wrong admission (a
// refused caller getting anything but the refusal, or any effect), an
// answer that is not JSON, an own command that rejects, and shell requests
// that a page could have shaped (event delivery scripts, opened addresses).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/access_grants.hpp"
#include "activity/collector.hpp"
#include "activity/commands.hpp"
#include "config/app_config.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "fuzz_program.hpp"
#include "shell/access.hpp"
#include "url/url.hpp"

namespace {

using fuzz_support::check;
using Kind = fuzz_support::FuzzBackend::Request::Kind;

constexpr std::string_view kStartUrl = "http://127.0.0.1:8123/soak/";
constexpr std::string_view kStartOrigin = "http://127.0.0.1:8123";

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == text.npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(sep, start);
    parts.push_back(text.substr(start, end == text.npos ? text.npos : end - start));
    if (end == text.npos) return parts;
    start = end + 1;
  }
}

std::optional<std::uint32_t> decimal_u32(std::string_view s) {
  if (s.empty() || s.size() > 10) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

void set_probes(fuzz_support::ScriptedProbes& probes, std::string_view line) {
  const auto f = split(line, '\t');
  const auto tick = f.size() > 0 ? decimal_u32(f[0]) : std::nullopt;
  const auto last = f.size() > 1 ? decimal_u32(f[1]) : std::nullopt;
  if (tick && last) {
    probes.idle = activity::idle_duration_from_milliseconds(static_cast<std::uint32_t>(*tick - *last));
  } else {
    probes.idle = base::Unexpected(std::string("GetLastInputInfo failed"));
  }
  if (f.size() >= 4) {
    probes.window = activity::ForegroundWindow{std::string(f[2]), std::string(f[3])};
  } else {
    probes.window = base::Unexpected(std::string("no foreground window"));
  }
  probes.unix_time = static_cast<std::uint64_t>(line.size());
}

bool is_granted(std::string_view command) {
  for (const auto& g : config::access_grants()) {
    if (g.command == command) return true;
  }
  return false;
}

bool all_digits(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The origins a page may call the own commands from, besides the local one,
// checked by what they are rather than by how the shell parses them.
bool is_admitted_tuple(std::string_view origin) {
  auto u = url::Url::parse(origin);
  if (!u) return false;
  static const url::Url remote = *url::Url::parse(config::kRemoteOrigin);
  const bool is_remote = u->scheme() == remote.scheme() && u->hostname() == remote.hostname() &&
                         u->port() == remote.port();
  const bool is_start = u->scheme() == "http" && u->hostname() == "127.0.0.1" && u->port() == "8123";
  return is_remote || is_start;
}

// An optional text member: null, or a non-empty string.
bool null_or_text(const base::json::Value& v) { return v.is_null() || (v.is_string() && !v.as_string().empty()); }

void check_snapshot(const base::json::Value& v) {
  check(v.is_object() && v.as_object().size() == 3);
  const auto& o = v.as_object();
  check(o[0].first == "timestamp" && o[0].second.is_number());
  check(o[1].first == "idle_seconds" && o[1].second.is_number());
  check(o[2].first == "app_name" && null_or_text(o[2].second));
}

void check_own_command(const shell::CallResult& r, std::string_view command,
                       const fuzz_support::ScriptedProbes& probes) {
  const auto which = activity::find_command(command);
  if (!which) {
    check(r == shell::CallResult::reject(shell::not_found_message(command)));
    return;
  }
  switch (*which) {
    case activity::Command::idle_time: {
      check(r.ok && all_digits(r.json));
      std::uint64_t expected = 0;
      if (probes.idle) expected = probes.idle->seconds;
      check(r.json == std::to_string(expected));
      return;
    }
    case activity::Command::active_window: {
      check(r.ok);
      auto v = base::json::parse(r.json);
      check(v && v->is_object() && v->as_object().size() == 2);
      const auto& o = v->as_object();
      check(o[0].first == "app_name" && null_or_text(o[0].second));
      check(o[1].first == "title" && null_or_text(o[1].second));
      if (probes.window && base::is_valid_utf8(probes.window->title) && !probes.window->title.empty()) {
        check(o[1].second.is_string() && o[1].second.as_string() == probes.window->title);
      }
      if (!probes.window) check(o[0].second.is_null() && o[1].second.is_null());
      return;
    }
    case activity::Command::activity_snapshots: {
      check(r.ok);
      auto v = base::json::parse(r.json);
      check(v && v->is_array() && v->as_array().size() <= activity::kMaxSnapshots);
      for (const auto& s : v->as_array()) check_snapshot(s);
      return;
    }
  }
}

// window.__HARUMONA_INTERNALS__.runCallback(<id>,{"event":..,"id":..,"payload":..})
void check_delivery_message(std::string_view text) {
  // {"event": handler, "data": {"event", "id", "payload"}}: a message on the
  // page channel, never script.
  auto message = base::json::parse(text);
  check(message && message->is_object() && message->as_object().size() == 2);
  const auto& members = message->as_object();
  check(members[0].first == "event" && members[0].second.is_number());
  check(members[1].first == "data" && members[1].second.is_object() && members[1].second.as_object().size() == 3);
  check(members[1].second.as_object()[0].first == "event" && members[1].second.as_object()[0].second.is_string());
}

// The opener hands the handler a normalised address of an allowed kind only.
void check_opened(std::string_view address) {
  auto u = url::Url::parse(address);
  check(u && u->href() == address);
  check(u->scheme() == "http" || u->scheme() == "https" || u->scheme() == "mailto" || u->scheme() == "tel");
}

fuzz_support::Program& program(fuzz_support::ScriptedProbes& probes) {
  static auto p = fuzz_support::start_program(
      {"/opt/harumona/harumona-agent", "--desktop-url=" + std::string(kStartUrl)}, probes);
  return *p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz_support::ScriptedProbes probes;
  fuzz_support::Program& p = program(probes);
  const auto lines = split_lines(std::string_view(reinterpret_cast<const char*>(data), size));

  set_probes(probes, lines[0]);
  // One sampling cycle per input puts the fuzzed texts into the history;
  // the history is kept short so that reading it back stays cheap.
  p.history->with_list([](std::vector<activity::ActivitySnapshot>& list) {
    if (list.size() > 3) list.erase(list.begin(), list.end() - 3);
  });
  activity::run_sampling_cycle(*p.history, probes, [](std::chrono::milliseconds) {},
                               std::chrono::milliseconds(0));

  for (std::size_t i = 1; i + 2 < lines.size(); i += 4) {
    const std::string window(lines[i]);
    const std::string origin(lines[i + 1]);
    const std::string command(lines[i + 2]);
    const std::string payload(i + 3 < lines.size() ? lines[i + 3] : std::string_view());

    p.backend->clear_requests();
    const shell::CallResult r = p.call(command, payload, origin, window);
    p.backend->drain();
    check(base::json::parse(r.json).has_value());

    const bool local = origin == fuzz_support::kLocalOrigin;
    const bool main = window == "main";
    const bool refused = r == shell::CallResult::reject(shell::acl_refusal_message(command));
    if (command.starts_with("plugin:")) {
      // Only local pages in `main` reach the granted commands.
      if (!refused) check(local && main && is_granted(command));
      if (local && main && is_granted(command)) check(!refused);
    } else {
      if (!refused) check(main && (local || is_admitted_tuple(origin)));
      if (main && (local || origin == config::kRemoteOrigin || origin == kStartOrigin)) check(!refused);
      if (!refused) check_own_command(r, command, probes);
    }
    if (refused) check(p.backend->requests().empty());
    for (const auto& req : p.backend->requests()) {
      if (req.kind == Kind::kDeliverEvent) check_delivery_message(req.value);
      if (req.kind == Kind::kOpen) check_opened(req.value);
      if (req.kind == Kind::kNavigate || req.kind == Kind::kFocus) check(req.target == "main");
    }
  }
  // Each input is a new document: the page's listeners go with the old one.
  p.backend->reset_document("main");
  return 0;
}
