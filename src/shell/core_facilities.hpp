// The shell core's own facilities: "event", "app" and "window".
#pragma once

#include <memory>

#include "shell/app.hpp"

namespace shell {

/// "plugin:event|listen", "unlisten", "emit", "emit_to".
std::unique_ptr<Facility> make_event_facility();
/// "plugin:app|version", "name", "identifier", "bundle_type",
/// "shell_version", "register_listener" ({event, handler} -> listener id,
/// a page listener for events to the application) and "remove_listener"
/// ({event, channelId}: that id).
std::unique_ptr<Facility> make_app_facility();
/// "plugin:window|title".
std::unique_ptr<Facility> make_window_facility();

}  // namespace shell
