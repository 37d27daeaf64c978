/*
 * Turns a failed WebView2 navigation's web error status and HTTP status into the shell's
 * LoadFailure, or nullopt when the window should keep what the engine shows. Any HTTP status means
 * the server answered, so nothing is reported. The four certificate statuses use tls_failure with
 * the shell's constants, and a rejected client certificate gets its own TLS detail. Network
 * statuses map to FailureKind values with a short English detail, cancellation gives nullopt, and
 * every other value is a connection failure.
 */
#include "platform/windows/recovery/load_error_win32.hpp"

#include <string>

#include "platform/windows/engine/webview2_sdk_win32.hpp"

namespace platform::windows {

using shell::FailureKind;
using shell::LoadFailure;
using shell::tls_failure;

std::optional<LoadFailure> classify_navigation_error(int web_error_status, int http_status_code) {
  // The server answered: its page, error status or not, is what the window shows.
  if (http_status_code != 0) return std::nullopt;
  // Switching on an int rather than the enum lets values missing from the SDK headers reach the
  // default case instead of being undefined.
  switch (web_error_status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
      return tls_failure(shell::kTlsBadIdentity);
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
      return tls_failure(shell::kTlsExpired);
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
      return LoadFailure{FailureKind::tls, "client certificate rejected"};
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
      return tls_failure(shell::kTlsRevoked);
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return tls_failure(shell::kTlsOtherProblem);
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
      return LoadFailure{FailureKind::unreachable, "server unreachable"};
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
      return LoadFailure{FailureKind::timed_out, "timeout"};
    case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
      return LoadFailure{FailureKind::connection_failed, "invalid server response"};
    // An aborted and a reset connection share one kind and differ only in the detail text.
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
      return LoadFailure{FailureKind::connection_reset, "connection aborted"};
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
      return LoadFailure{FailureKind::connection_reset, "connection reset"};
    // A lost connection counts as unreachable, the same kind as an unreachable server.
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
      return LoadFailure{FailureKind::unreachable, "disconnected"};
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
      return LoadFailure{FailureKind::connection_refused, "cannot connect"};
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return LoadFailure{FailureKind::name_not_resolved, "host name not resolved"};
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
      // Stopped, replaced or refused: no failure.
      return std::nullopt;
    case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED:
      return LoadFailure{FailureKind::connection_failed, "redirect failed"};
    default: {
      // UNKNOWN, UNEXPECTED_ERROR, credentials required without an answer,
      // and anything newer: the page did not load, so the window says so
      // and tries again rather than keeping the engine's own page.
      std::string detail = web_error_status == COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN ? "unknown error"
                           : web_error_status == COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR
                               ? "unexpected error"
                               : "error status " + std::to_string(web_error_status);
      return LoadFailure{FailureKind::connection_failed, std::move(detail)};
    }
  }
}

}  // namespace platform::windows
