// The installed desktop entries, read through GIO.
#pragma once

#include <string>

#include "platform/linux/desktop_match.hpp"

namespace platform::linux_ {

/// The localised Name of the desktop entry that describes the window's
/// owner, or "" when no entry matches. Safe from any thread (GIO guards its
/// own caches), and reads the entries afresh on every call.
std::string desktop_display_name(const WindowOwner& owner);

/// A program as an entry writes it, resolved like the desktop would run it:
/// through PATH when it has no slash, then with symbolic links followed.
std::string resolve_program(const std::string& program);

}  // namespace platform::linux_
