// The top-level GTK window of one window configuration: title, size,
// position, the window manager's hints, transparency and the icon.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/app_config.hpp"
#include "shell/backend.hpp"

namespace platform::linux_ {

/// A new top-level window as `cfg` describes it, with `icon` (none when
/// empty); not shown yet. The toolkit owns it until it is destroyed.
GtkWidget* create_top_level_window(const config::WindowConfig& cfg, const shell::RgbaImage& icon);

/// Shows `window` if `cfg` says it is visible, with the focus in
/// `focus_target` if it asks for focus.
void show_top_level_window(GtkWidget* window, GtkWidget* focus_target, const config::WindowConfig& cfg);

}  // namespace platform::linux_
