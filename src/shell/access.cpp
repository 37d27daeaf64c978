/*
 * Decides whether a page call may run. compile indexes the grants by exact command name, and
 * allows checks one command's entries for the page's origin class and window label. check_access
 * sends "plugin:" commands to the table; other commands run only from the main window, for the
 * local page or an admitted origin. AdmittedOrigins keeps each origin with its serialization under
 * one mutex, so a report that is exactly one of them is matched without parsing.
 */
#include "shell/access.hpp"

namespace shell {

base::Expected<AccessTable, std::string> AccessTable::compile(std::span<const config::AccessGrant> grants) {
  AccessTable t;
  t.entries_.reserve(grants.size());
  for (const auto& g : grants) {
    auto pattern = GlobPattern::compile(g.window_pattern);
    // The first bad pattern fails the whole compile, so no partial table is returned.
    if (!pattern) {
      return base::Unexpected("access entry " + std::string(g.command) + ": " + pattern.error());
    }
    // The index is taken before the push_back, so it is the new entry's position; a command
    // granted twice gets two indices.
    t.by_command_[std::string(g.command)].push_back(t.entries_.size());
    t.entries_.push_back(AccessEntry{std::string(g.command), g.origin_class, std::move(*pattern)});
  }
  return t;
}

bool AccessTable::allows(std::string_view command, config::OriginClass page_class,
                         std::string_view window_label) const {
  const auto it = by_command_.find(command);
  // A command with no entry is refused whatever the origin or window.
  if (it == by_command_.end()) return false;
  for (std::size_t i : it->second) {
    const AccessEntry& e = entries_[i];
    if (e.origin_class == page_class && e.window_pattern.matches(window_label)) return true;
  }
  return false;
}

std::optional<url::Origin> parse_reported_origin(std::string_view reported) {
  auto parsed = url::Url::parse(reported);
  if (!parsed) return std::nullopt;
  const url::Url& u = *parsed;
  // An engine's origin report is scheme, host and port only. Extra parts
  // mean the text is not an origin at all, so it admits nothing.
  if (!u.username().empty() || !u.password().empty() || u.has_query() || u.has_fragment()) return std::nullopt;
  const std::string path = u.pathname();
  if (!path.empty() && path != "/") return std::nullopt;
  url::Origin origin = u.origin();
  if (origin.is_opaque()) return std::nullopt;
  return origin;
}

bool is_local_page(std::string_view reported_origin, std::string_view local_origin) {
  // Checked first so an empty report is never local, even when local_origin is empty too.
  if (reported_origin.empty() || reported_origin == "null") return false;
  return reported_origin == local_origin;
}

void AdmittedOrigins::admit(url::Origin origin) {
  // Opaque origins are dropped, which keeps origins_ and serialized_ the same length.
  if (origin.is_opaque()) return;
  // Serialised before taking the lock, keeping the locked section short.
  std::string serialized = origin.serialize();
  std::lock_guard lock(mu_);
  origins_.push_back(std::move(origin));
  serialized_.push_back(std::move(serialized));
}

bool AdmittedOrigins::admits(const url::Origin& origin) const {
  std::lock_guard lock(mu_);
  for (const auto& o : origins_) {
    if (o.same_origin(origin)) return true;
  }
  return false;
}

bool AdmittedOrigins::admits_reported(std::string_view reported) const {
  {
    // A tuple origin's serialization parses back to that origin, so an
    // exact match is the parse's answer. Any other spelling is parsed.
    std::lock_guard lock(mu_);
    for (const auto& s : serialized_) {
      if (s == reported) return true;
    }
  }
  // The lock is released by the inner scope before admits takes it again; std::mutex is not
  // recursive.
  const auto origin = parse_reported_origin(reported);
  return origin && admits(*origin);
}

std::string acl_refusal_message(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_found_message(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

std::optional<CallResult> check_access(const PageCall& call, std::string_view local_origin,
                                       const AccessTable& table, const AdmittedOrigins& admitted) {
  const bool local = is_local_page(call.origin, local_origin);
  bool allowed = false;
  // A table entry is chosen by origin class, local or remote; a non-plugin command from any window
  // other than main stays refused.
  if (call.command.starts_with("plugin:")) {
    allowed = table.allows(call.command, local ? config::OriginClass::kLocal : config::OriginClass::kRemote,
                           call.window_label);
  } else if (call.window_label == kMainWindowLabel) {
    if (local) {
      allowed = true;
    } else {
      allowed = admitted.admits_reported(call.origin);
    }
  }
  // nullopt means allowed; any refusal carries the same ACL message.
  if (allowed) return std::nullopt;
  return CallResult::reject(acl_refusal_message(call.command));
}

}  // namespace shell
