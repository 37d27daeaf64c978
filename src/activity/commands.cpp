#include "activity/commands.hpp"

namespace activity {

std::string get_activity_snapshots(const ActivityCollector& state) {
  // Copy under the lock, serialise after it is released.
  const std::vector<ActivitySnapshot> copy = get_snapshots(state);
  return to_json(copy);
}

std::string get_active_window(DesktopProbes& probes) { return to_json(probe_active_window(probes)); }

std::string get_idle_time(DesktopProbes& probes) {
  const auto idle = probe_idle_time(probes);
  return idle_seconds_to_json(idle ? idle->seconds : 0);
}

std::optional<CommandResult> dispatch(std::string_view command, const CollectorLookup& collector,
                                      DesktopProbes& probes) {
  const auto which = find_command(command);
  if (!which) return std::nullopt;
  switch (*which) {
    case Command::activity_snapshots: {
      const ActivityCollector* state = collector ? collector() : nullptr;
      if (state == nullptr) {
        return CommandResult(base::Unexpected(std::string(
            "state not managed for parameter `state` on command `get_activity_snapshots`")));
      }
      return CommandResult(get_activity_snapshots(*state));
    }
    case Command::active_window:
      return CommandResult(get_active_window(probes));
    case Command::idle_time:
      return CommandResult(get_idle_time(probes));
  }
  return std::nullopt;
}

}  // namespace activity
