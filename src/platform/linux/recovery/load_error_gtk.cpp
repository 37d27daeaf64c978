#include "platform/linux/recovery/load_error_gtk.hpp"

#include <webkit2/webkit2.h>

namespace platform::linux_ {

std::optional<shell::LoadFailure> classify_load_error(const GError* error) {
  using shell::FailureKind;
  if (error == nullptr) return std::nullopt;
  const auto failure = [error](FailureKind kind) {
    return shell::LoadFailure{kind, error->message != nullptr ? error->message : ""};
  };
  if (error->domain == G_RESOLVER_ERROR) return failure(FailureKind::name_not_resolved);
  if (error->domain == G_TLS_ERROR) return failure(FailureKind::tls);
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED:
        return std::nullopt;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return failure(FailureKind::name_not_resolved);
      case G_IO_ERROR_CONNECTION_REFUSED:
        return failure(FailureKind::connection_refused);
      case G_IO_ERROR_TIMED_OUT:
        return failure(FailureKind::timed_out);
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return failure(FailureKind::unreachable);
      case G_IO_ERROR_PARTIAL_INPUT: {
        // The connection ended inside the server's answer.
        auto cut = failure(FailureKind::connection_reset);
        cut.cut_short = true;
        return cut;
      }
      case G_IO_ERROR_CONNECTION_CLOSED:  // also BROKEN_PIPE: the same code
      case G_IO_ERROR_NOT_CONNECTED:
        return failure(FailureKind::connection_reset);
      default:
        // The network stack reports other socket failures (a reset peer
        // among them) as generic I/O errors.
        return failure(FailureKind::connection_failed);
    }
  }
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    switch (error->code) {
      case WEBKIT_NETWORK_ERROR_FAILED:
      case WEBKIT_NETWORK_ERROR_TRANSPORT:
        return failure(FailureKind::connection_failed);
      default:  // cancelled, unknown scheme, missing file
        return std::nullopt;
    }
  }
  // Policy stops (a download dropped, a navigation refused), plug-in and
  // download errors, and anything the engine adds later.
  return std::nullopt;
}

std::uint32_t tls_problems(GTlsCertificateFlags flags) {
  std::uint32_t out = 0;
  if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA) out |= shell::kTlsUnknownIssuer;
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) out |= shell::kTlsBadIdentity;
  if (flags & G_TLS_CERTIFICATE_NOT_ACTIVATED) out |= shell::kTlsNotYetValid;
  if (flags & G_TLS_CERTIFICATE_EXPIRED) out |= shell::kTlsExpired;
  if (flags & G_TLS_CERTIFICATE_REVOKED) out |= shell::kTlsRevoked;
  if (flags & G_TLS_CERTIFICATE_INSECURE) out |= shell::kTlsInsecure;
  if (flags & G_TLS_CERTIFICATE_GENERIC_ERROR) out |= shell::kTlsOtherProblem;
  return out;
}

}  // namespace platform::linux_
