// Which engine load errors show the shell's message page, and as what.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <optional>

#include "platform/linux/support/handles_gtk.hpp"
#include "platform/linux/recovery/load_error_gtk.hpp"

namespace platform::linux_ {
namespace {

using shell::FailureKind;

TEST(LoadErrors, NetworkFailuresAndWhatStaysWithTheEngine) {
  const struct {
    GQuark domain;
    int code;
    std::optional<FailureKind> kind;
  } cases[] = {
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, FailureKind::name_not_resolved},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, FailureKind::name_not_resolved},
      {G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, FailureKind::name_not_resolved},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, FailureKind::connection_refused},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, FailureKind::timed_out},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, FailureKind::unreachable},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, FailureKind::unreachable},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, FailureKind::connection_reset},
      {G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, FailureKind::connection_reset},  // closed inside the answer
      {G_IO_ERROR, G_IO_ERROR_FAILED, FailureKind::connection_failed},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, FailureKind::tls},
      {G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, FailureKind::tls},
      {G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, FailureKind::tls},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, FailureKind::connection_failed},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, FailureKind::connection_failed},
      // A new navigation or a stop cancels the old load: not a failure.
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, std::nullopt},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, std::nullopt},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, std::nullopt},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, std::nullopt},
      // A dropped download or a refused navigation.
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, std::nullopt},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, std::nullopt},
      {WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK, std::nullopt},
      {g_quark_from_static_string("some-other-error-quark"), 1, std::nullopt},
  };
  for (const auto& c : cases) {
    GErrorHandle error(g_error_new_literal(c.domain, c.code, "engine text"));
    const auto got = classify_load_error(error.get());
    ASSERT_EQ(got.has_value(), c.kind.has_value()) << g_quark_to_string(c.domain) << " " << c.code;
    if (got) {
      EXPECT_EQ(got->kind, *c.kind) << g_quark_to_string(c.domain) << " " << c.code;
      EXPECT_EQ(got->detail, "engine text");
      EXPECT_EQ(got->cut_short, c.code == G_IO_ERROR_PARTIAL_INPUT && c.domain == G_IO_ERROR);
    }
  }
  EXPECT_EQ(classify_load_error(nullptr), std::nullopt);
}

TEST(LoadErrors, CertificateFlags) {
  EXPECT_EQ(tls_problems(G_TLS_CERTIFICATE_UNKNOWN_CA), shell::kTlsUnknownIssuer);
  EXPECT_EQ(tls_problems(static_cast<GTlsCertificateFlags>(G_TLS_CERTIFICATE_BAD_IDENTITY | G_TLS_CERTIFICATE_EXPIRED)),
            shell::kTlsBadIdentity | shell::kTlsExpired);
  EXPECT_EQ(tls_problems(G_TLS_CERTIFICATE_VALIDATE_ALL),
            shell::kTlsUnknownIssuer | shell::kTlsBadIdentity | shell::kTlsNotYetValid | shell::kTlsExpired |
                shell::kTlsRevoked | shell::kTlsInsecure | shell::kTlsOtherProblem);
  EXPECT_EQ(tls_problems(static_cast<GTlsCertificateFlags>(0)), 0u);
}

}  // namespace
}  // namespace platform::linux_
