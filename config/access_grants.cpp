// The grants behind access_grants(): the commands of the default permission
// sets of the shell core, the deep-link facility and the link opener, each
// for local pages in the window `main`.
#include "config/access_grants.hpp"

namespace config {
namespace {

constexpr AccessGrant local(std::string_view command) {
  return AccessGrant{command, OriginClass::kLocal, "main"};
}

constexpr std::array<AccessGrant, kAccessGrantCount> kGrants{
    // app (7)
    local("plugin:app|version"),
    local("plugin:app|name"),
    local("plugin:app|identifier"),
    local("plugin:app|bundle_type"),
    local("plugin:app|shell_version"),
    local("plugin:app|register_listener"),
    local("plugin:app|remove_listener"),
    // event (4)
    local("plugin:event|listen"),
    local("plugin:event|unlisten"),
    local("plugin:event|emit"),
    local("plugin:event|emit_to"),
    // window (26)
    local("plugin:window|get_all_windows"),
    local("plugin:window|scale_factor"),
    local("plugin:window|inner_position"),
    local("plugin:window|outer_position"),
    local("plugin:window|inner_size"),
    local("plugin:window|outer_size"),
    local("plugin:window|is_fullscreen"),
    local("plugin:window|is_minimized"),
    local("plugin:window|is_maximized"),
    local("plugin:window|is_focused"),
    local("plugin:window|is_decorated"),
    local("plugin:window|is_resizable"),
    local("plugin:window|is_maximizable"),
    local("plugin:window|is_minimizable"),
    local("plugin:window|is_closable"),
    local("plugin:window|is_visible"),
    local("plugin:window|is_enabled"),
    local("plugin:window|title"),
    local("plugin:window|current_monitor"),
    local("plugin:window|primary_monitor"),
    local("plugin:window|monitor_from_point"),
    local("plugin:window|available_monitors"),
    local("plugin:window|cursor_position"),
    local("plugin:window|theme"),
    local("plugin:window|is_always_on_top"),
    local("plugin:window|internal_toggle_maximize"),
    // webview (4)
    local("plugin:webview|get_all_webviews"),
    local("plugin:webview|webview_position"),
    local("plugin:webview|webview_size"),
    local("plugin:webview|internal_toggle_devtools"),
    // path (8)
    local("plugin:path|resolve_directory"),
    local("plugin:path|resolve"),
    local("plugin:path|normalize"),
    local("plugin:path|join"),
    local("plugin:path|dirname"),
    local("plugin:path|extname"),
    local("plugin:path|basename"),
    local("plugin:path|is_absolute"),
    // image (5)
    local("plugin:image|new"),
    local("plugin:image|from_bytes"),
    local("plugin:image|from_path"),
    local("plugin:image|rgba"),
    local("plugin:image|size"),
    // resources (1)
    local("plugin:resources|close"),
    // menu (22)
    local("plugin:menu|new"),
    local("plugin:menu|append"),
    local("plugin:menu|prepend"),
    local("plugin:menu|insert"),
    local("plugin:menu|remove"),
    local("plugin:menu|remove_at"),
    local("plugin:menu|items"),
    local("plugin:menu|get"),
    local("plugin:menu|popup"),
    local("plugin:menu|create_default"),
    local("plugin:menu|set_as_app_menu"),
    local("plugin:menu|set_as_window_menu"),
    local("plugin:menu|text"),
    local("plugin:menu|set_text"),
    local("plugin:menu|is_enabled"),
    local("plugin:menu|set_enabled"),
    local("plugin:menu|set_accelerator"),
    local("plugin:menu|set_as_windows_menu_for_nsapp"),
    local("plugin:menu|set_as_help_menu_for_nsapp"),
    local("plugin:menu|is_checked"),
    local("plugin:menu|set_checked"),
    local("plugin:menu|set_icon"),
    // tray (11)
    local("plugin:tray|new"),
    local("plugin:tray|get_by_id"),
    local("plugin:tray|remove_by_id"),
    local("plugin:tray|set_icon"),
    local("plugin:tray|set_menu"),
    local("plugin:tray|set_tooltip"),
    local("plugin:tray|set_title"),
    local("plugin:tray|set_visible"),
    local("plugin:tray|set_temp_dir_path"),
    local("plugin:tray|set_icon_as_template"),
    local("plugin:tray|set_show_menu_on_left_click"),
    // deep-link (1)
    local("plugin:deep-link|get_current"),
    // opener (2)
    local("plugin:opener|open_url"),
    local("plugin:opener|reveal_item_in_dir"),
};

}  // namespace

std::span<const AccessGrant> access_grants() { return kGrants; }

}  // namespace config
