// The installed desktop entries, read through GIO.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/probes/desktop_match.hpp"

namespace platform::linux_ {

/// The localised Name of the desktop entry that describes the window's
/// owner, or "" when no entry matches. Safe from any thread. The entries
/// are read once and again after GIO reports that the system's application
/// list changed; that report arrives through the default main context, so
/// a process without a running main loop keeps its first list.
std::string desktop_display_name(const WindowOwner& owner);

/// Every installed desktop entry, read afresh (what the cache holds).
std::vector<DesktopEntry> load_desktop_entries();

/// A program as an entry writes it, resolved like the desktop would run it:
/// through PATH when it has no slash, then with symbolic links followed.
std::string resolve_program(const std::string& program);

}  // namespace platform::linux_
