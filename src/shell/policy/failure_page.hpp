// The shell's own pages for a window whose service cannot be reached or
// whose page keeps stopping.
#pragma once

#include <string>
#include <string_view>

#include "shell/policy/crash_recovery.hpp"
#include "shell/policy/load_failure.hpp"

namespace shell {

/// The message page for a failed load of `address`: the product name, that
/// the service cannot be reached (Japanese and English), the address, the
/// reason in one line, and a Retry button that is a plain link to the address
/// (present only for http and https addresses).
///
/// The page is self-contained and inert: its Content-Security-Policy allows
/// inline styles and nothing else (no script, no fetch, no image, no form),
/// and every piece of outside text (the address, the engine's detail) is
/// HTML-escaped.
std::string failure_page_html(std::string_view address, const LoadFailure& failure);

/// The message page for a window whose page stopped too often in a short
/// while: that the page stopped unexpectedly (Japanese and English), the
/// address, `reason` in one line and Retry, built and locked down like
/// failure_page_html().
std::string crash_page_html(std::string_view address, EngineEnd reason);

/// `text` with &, <, >, " and ' as character references (invalid UTF-8
/// repaired first).
std::string escape_html(std::string_view text);

}  // namespace shell
