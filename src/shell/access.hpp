// The page access decision: which page may call which command.
//
// Shell and facility commands ("plugin:...") are decided by the access
// table; the program's own commands by the own-command rule over the
// admitted origins. The decision uses only what the backend reports about
// the calling frame (origin, window label), never the call's payload.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/access_grants.hpp"
#include "base/expected.hpp"
#include "shell/backend.hpp"
#include "shell/glob.hpp"
#include "url/url.hpp"

namespace shell {

/// One compiled access entry.
struct AccessEntry {
  std::string command;
  config::OriginClass origin_class;
  GlobPattern window_pattern;
};

/// The access table, compiled once from the grants.
class AccessTable {
 public:
  /// Compiles each entry's window pattern (once per entry).
  static base::Expected<AccessTable, std::string> compile(std::span<const config::AccessGrant> grants);

  /// True when an entry names exactly `command` for the page's origin class
  /// and its window pattern matches `window_label`.
  bool allows(std::string_view command, config::OriginClass page_class, std::string_view window_label) const;

  const std::vector<AccessEntry>& entries() const { return entries_; }

 private:
  std::vector<AccessEntry> entries_;
  std::map<std::string, std::vector<std::size_t>, std::less<>> by_command_;
};

/// Parses an origin as the backend reported it ("scheme://host[:port]").
/// Anything that is not shaped like a serialized origin (userinfo, a path,
/// a query or fragment, "null", unparsable text) gives nullopt, and so does
/// a URL whose origin is opaque.
std::optional<url::Origin> parse_reported_origin(std::string_view reported);

/// A page is local when the engine reported exactly the backend's local
/// origin. An opaque ("null") or empty report is never local, whatever the
/// backend says its origin is.
bool is_local_page(std::string_view reported_origin, std::string_view local_origin);

/// The tuple origins admitted to the program's own commands besides the
/// local origin: the remote service's, and the start address's once the
/// override navigated. Safe to use from any thread.
class AdmittedOrigins {
 public:
  void admit(url::Origin origin);
  bool admits(const url::Origin& origin) const;
  /// admits(parse_reported_origin(reported)), without the parse when the
  /// report is exactly an admitted origin's serialization (what an engine
  /// reports): the check runs for every page call.
  bool admits_reported(std::string_view reported) const;

 private:
  mutable std::mutex mu_;
  std::vector<url::Origin> origins_;
  std::vector<std::string> serialized_;  ///< origins_[i].serialize()
};

/// The label of the one window that may call anything.
inline constexpr std::string_view kMainWindowLabel = "main";

/// Access decision for one call: nullopt when allowed, else the refusal.
std::optional<CallResult> check_access(const PageCall& call, std::string_view local_origin,
                                       const AccessTable& table, const AdmittedOrigins& admitted);

/// "Command NAME not allowed by ACL"
std::string acl_refusal_message(std::string_view command);
/// "Command NAME not found"
std::string not_found_message(std::string_view command);

}  // namespace shell
