// Network-level failures of a window's top-level load, as the shell sees
// them whatever the engine.
//
// A backend turns its engine's failure report into a LoadFailure (or into
// nothing: a cancelled load, a policy stop or an HTTP error status is not a
// network failure and stays with the engine). The window then shows the
// shell's message page (failure_page.hpp) and retries (load_recovery.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

/// What went wrong on the way to the server.
enum class FailureKind {
  name_not_resolved,   ///< the host name did not resolve
  connection_refused,  ///< nothing accepts connections there
  connection_reset,    ///< the connection broke (reset, aborted, closed early)
  timed_out,
  unreachable,         ///< no route: network or host unreachable, offline
  tls,                 ///< no secure connection: certificate or handshake
  connection_failed,   ///< any other transport failure
};

/// One classified failure: the kind and the engine's own one-line detail
/// (may be empty).
struct LoadFailure {
  FailureKind kind = FailureKind::connection_failed;
  std::string detail;
  /// The server took the request and closed the connection before its
  /// answer was complete (the answer may have been a file: see
  /// LoadRecovery::keeps_page()).
  bool cut_short = false;

  bool operator==(const LoadFailure&) const = default;
};

/// Stable short name of a kind, e.g. "name_not_resolved" (traces, tests).
std::string_view kind_name(FailureKind kind);

/// The kind in one short line, Japanese then English, e.g.
/// "サーバー名を解決できません / The server name could not be resolved".
std::string_view kind_text(FailureKind kind);

/// The reason as one display line: the kind's text, then the detail (control
/// characters and line breaks made spaces, invalid UTF-8 repaired, cut at a
/// code point boundary to a bounded length).
std::string reason_line(const LoadFailure& failure);

/// True for addresses whose failure the shell handles: http and https URLs
/// (the only ones that fail at the network level). `url` is absolute.
bool is_network_address(std::string_view url);

/// Problems a server certificate can have, as a bit set.
enum TlsProblem : std::uint32_t {
  kTlsUnknownIssuer = 1u << 0,
  kTlsBadIdentity = 1u << 1,
  kTlsNotYetValid = 1u << 2,
  kTlsExpired = 1u << 3,
  kTlsRevoked = 1u << 4,
  kTlsInsecure = 1u << 5,
  kTlsOtherProblem = 1u << 6,
};

/// A certificate failure with its problems named in the detail, e.g.
/// "certificate not trusted (unknown issuer); certificate expired".
LoadFailure tls_failure(std::uint32_t problems);

}  // namespace shell
