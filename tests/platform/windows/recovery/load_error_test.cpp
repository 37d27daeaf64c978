// The engine's navigation error statuses in the core's failure kinds. The
// numbers are the ones the runtime reports, newer ones included.
#include <gtest/gtest.h>

#include <optional>

#include "platform/windows/recovery/load_error_win32.hpp"

namespace pw = platform::windows;
using shell::FailureKind;

namespace {

TEST(WebView2Status, FailuresWithoutAnAnswerAreClassifiedAndCancellationsLeftToTheEngine) {
  const struct {
    int status;
    std::optional<FailureKind> kind;
  } cases[] = {
      {0, FailureKind::connection_failed},  // unknown
      {1, FailureKind::tls},
      {2, FailureKind::tls},
      {3, FailureKind::tls},
      {4, FailureKind::tls},
      {5, FailureKind::tls},
      {6, FailureKind::unreachable},
      {7, FailureKind::timed_out},
      {8, FailureKind::connection_failed},
      {9, FailureKind::connection_reset},
      {10, FailureKind::connection_reset},
      {11, FailureKind::unreachable},
      {12, FailureKind::connection_refused},
      {13, FailureKind::name_not_resolved},
      {14, std::nullopt},  // cancelled
      {15, FailureKind::connection_failed},  // redirect failed
      {16, FailureKind::connection_failed},  // unexpected
      {17, FailureKind::connection_failed},  // credentials, no answer
      {18, FailureKind::connection_failed},  // proxy credentials, no answer
      {19, FailureKind::connection_failed},  // newer than this program
      {-1, FailureKind::connection_failed},
  };
  for (const auto& c : cases) {
    const auto got = pw::classify_navigation_error(c.status, 0);
    ASSERT_EQ(got.has_value(), c.kind.has_value()) << c.status;
    if (got) {
      EXPECT_EQ(got->kind, *c.kind) << c.status;
      EXPECT_FALSE(got->detail.empty()) << c.status;
    }
  }
  EXPECT_EQ(pw::classify_navigation_error(0, 0)->detail, "unknown error");
  EXPECT_EQ(pw::classify_navigation_error(19, 0)->detail, "error status 19");
  // The server answered (a 500 page, a 404 page, a 401 request): never the
  // shell's message.
  for (int http : {200, 401, 404, 500, 503}) {
    for (int status : {0, 8, 12, 13, 16, 17}) EXPECT_EQ(pw::classify_navigation_error(status, http), std::nullopt);
  }
}

}  // namespace
