#include "activity/probes.hpp"

namespace activity {

base::Expected<IdleDuration, std::string> probe_idle_time(DesktopProbes& probes) {
  auto idle = probes.read_idle_time();
  // The platform's own error detail is dropped: callers only ever see this text.
  if (!idle) return base::Unexpected(std::string(kIdleProbeFailure));
  return *idle;
}

ActiveWindowInfo probe_active_window(DesktopProbes& probes) {
  auto window = probes.query_foreground_window();
  ActiveWindowInfo info;
  if (!window) return info;
  // Length only: a title of blanks is still a title.
  if (!window->display_name.empty()) info.app_name = std::move(window->display_name);
  if (!window->title.empty()) info.title = std::move(window->title);
  return info;
}

}  // namespace activity
