// WebView2's navigation errors in the core's terms.
#pragma once

#include <optional>

#include "shell/policy/load_failure.hpp"

namespace platform::windows {

/// A failed top-level navigation (NavigationCompleted with IsSuccess false)
/// from its COREWEBVIEW2_WEB_ERROR_STATUS and its HTTP status code (0 when
/// the event has none), or nullopt when it is not a network failure: the
/// server answered (any HTTP status), or the navigation was cancelled. A
/// status without a kind of its own (unknown, unexpected, a redirect
/// failure, credentials without an answer, one newer than this list) is a
/// connection failure with the status in the detail. Takes an int so that
/// statuses newer than the SDK headers reach the default case.
std::optional<shell::LoadFailure> classify_navigation_error(int web_error_status, int http_status_code);

}  // namespace platform::windows
