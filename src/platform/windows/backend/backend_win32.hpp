// The Windows backend: Win32 windows and event loop, each window with its
// WebView2 view, the runtime loaded by the program itself
// (engine_loader_win32.hpp).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/windows/engine/engine_loader_win32.hpp"
#include "shell/backend.hpp"

namespace platform::windows {

/// How the backend finds the runtime to load (tests replace it).
using RuntimeLookup = std::function<std::optional<RuntimeLocation>()>;
/// Shows the missing-runtime dialog and returns when it is closed.
using MissingRuntimeNotice = std::function<void()>;

/// The backend with the system's runtime lookup (locate_runtime over
/// system_runtime_sources) and the task dialog.
std::unique_ptr<shell::Backend> make_win32_backend();
/// The same with the two replaced.
std::unique_ptr<shell::Backend> make_win32_backend(RuntimeLookup lookup, MissingRuntimeNotice notice);

/// The error create_window reports after the missing-runtime dialog.
inline constexpr const char* kRuntimeMissingError =
    "the WebView2 runtime was not found (the user was told how to install it)";

}  // namespace platform::windows
