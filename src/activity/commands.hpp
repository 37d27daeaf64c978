// The page commands of the activity subsystem and their dispatcher.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "activity/collector.hpp"
#include "activity/probes.hpp"
#include "base/expected.hpp"

namespace activity {

/// The shell's managed ActivityCollector, or nullptr when none is registered.
using CollectorLookup = std::function<const ActivityCollector*()>;

/// A handled call: the JSON text to resolve with, or a message to reject with.
using CommandResult = base::Expected<std::string, std::string>;

/// The page commands of the activity subsystem.
enum class Command { activity_snapshots, active_window, idle_time };

struct CommandName {
  Command command;
  std::string_view name;  ///< as the page invokes it
};

/// The one table of the commands' names: the dispatcher, the fuzz target and
/// the page API's declarations (examples/harumona.d.ts, checked by a test)
/// all follow it.
inline constexpr std::array<CommandName, 3> kCommands{{
    {Command::activity_snapshots, "get_activity_snapshots"},
    {Command::active_window, "get_active_window"},
    {Command::idle_time, "get_idle_time"},
}};

/// The command named exactly `name` (case-sensitive), if any.
constexpr std::optional<Command> find_command(std::string_view name) {
  for (const CommandName& c : kCommands) {
    if (c.name == name) return c.command;
  }
  return std::nullopt;
}

/// Runs the page command `command` in the calling thread. Names match
/// exactly and case-sensitively (kCommands); the page's arguments are never
/// read. nullopt means "not handled" (the caller answers "Command NAME not
/// found").
/// The only rejection is a missing collector for get_activity_snapshots.
std::optional<CommandResult> dispatch(std::string_view command, const CollectorLookup& collector,
                                      DesktopProbes& probes);
/// The same with the platform's probes.
std::optional<CommandResult> dispatch(std::string_view command, const CollectorLookup& collector);

/// The commands themselves, as JSON text.
std::string get_activity_snapshots(const ActivityCollector& state);
std::string get_active_window(DesktopProbes& probes);
std::string get_idle_time(DesktopProbes& probes);

}  // namespace activity
