// The overloads that use the platform's probes. Kept in their own file so
// that programs linking hm_activity without a platform backend (the tests)
// never need platform_probes().
#include "activity/collector.hpp"
#include "activity/commands.hpp"
#include "activity/probes.hpp"

namespace activity {

base::Expected<IdleDuration, std::string> probe_idle_time() { return probe_idle_time(platform_probes()); }

ActiveWindowInfo probe_active_window() { return probe_active_window(platform_probes()); }

void start_sampling(std::shared_ptr<SnapshotHistory> history, SamplingOptions options) {
  start_sampling(std::move(history), platform_probes(), std::move(options));
}

std::optional<CommandResult> dispatch(std::string_view command, const CollectorLookup& collector) {
  return dispatch(command, collector, platform_probes());
}

}  // namespace activity
