// The Windows backend: Win32 windows and event loop. The web view (WebView2)
// sits behind the Backend seam; this build has no WebView2 SDK, so after
// finding the runtime it cannot embed one (see create_window).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/backend.hpp"

namespace platform::windows {

/// How the backend learns whether a runtime is installed (tests replace it).
using RuntimeLookup = std::function<std::optional<std::string>()>;
/// Shows the missing-runtime dialog and returns when it is closed.
using MissingRuntimeNotice = std::function<void()>;

/// The backend with the system's runtime lookup and the task dialog.
std::unique_ptr<shell::Backend> make_win32_backend();
/// The same with the two replaced.
std::unique_ptr<shell::Backend> make_win32_backend(RuntimeLookup lookup, MissingRuntimeNotice notice);

/// The error create_window reports after the missing-runtime dialog.
inline constexpr const char* kRuntimeMissingError =
    "the WebView2 runtime was not found (the user was told how to install it)";

}  // namespace platform::windows
