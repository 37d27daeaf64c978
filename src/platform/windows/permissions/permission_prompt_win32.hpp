// The question to the user when a page asks for a permission: a task
// dialog owned by the window, naming the origin and what it asks for, with
// Allow and Block (the words are the core's, Japanese and English).
#pragma once

#include <windows.h>

#include <optional>

#include "shell/policy/permissions.hpp"

namespace platform::windows {

/// Shows the prompt and waits for the answer (a modal loop: messages keep
/// flowing). Nothing when the user closed the dialog without answering or
/// the window went away.
std::optional<shell::PermissionAnswer> ask_permission(HWND owner, const shell::PromptText& text);

}  // namespace platform::windows
