#include "platform/linux/view/view_composer_gtk.hpp"

#include <utility>

#include "platform/linux/browser/browser_keys_gtk.hpp"
#include "platform/linux/browser/context_menu_gtk.hpp"
#include "platform/linux/browser/find_bar_gtk.hpp"
#include "platform/linux/browser/link_status_gtk.hpp"
#include "platform/linux/browser/print_dialog_gtk.hpp"
#include "platform/linux/downloads/downloads_gtk.hpp"
#include "platform/linux/engine/content_sandbox_gtk.hpp"
#include "platform/linux/page/page_channel_gtk.hpp"
#include "platform/linux/permissions/permissions_gtk.hpp"
#include "platform/linux/recovery/crash_recovery_gtk.hpp"
#include "platform/linux/recovery/engine_error_page_gtk.hpp"
#include "platform/linux/recovery/hang_bar_gtk.hpp"
#include "platform/linux/recovery/load_failure_gtk.hpp"
#include "platform/linux/view/dropped_files_gtk.hpp"
#include "platform/linux/view/link_notice_gtk.hpp"
#include "platform/linux/view/new_window_gtk.hpp"
#include "platform/linux/view/webview_gtk.hpp"
#include "platform/linux/window/closing_gtk.hpp"
#include "platform/linux/window/window_gtk.hpp"
#include "platform/linux/window/zoom_keys_gtk.hpp"

namespace platform::linux_ {
namespace {

/// The overlay the find bar and the hovered link's address float on, around
/// the stack so far.
class BrowserOverlay : public shell::ViewPart {
 public:
  static shell::BackendResult<std::unique_ptr<BrowserOverlay>> attach(ViewContextGtk& view) {
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), view.stack);
    view.stack = overlay;
    view.overlay = GTK_OVERLAY(overlay);
    return std::unique_ptr<BrowserOverlay>();  // the widgets are the window's: nothing to keep
  }
};

template <class P>
bool join_one(shell::ViewParts<ViewContextGtk>& parts, ViewContextGtk& view, shell::BackendResult<>& result) {
  shell::BackendResult<P*> joined = parts.template join<P>(view);
  if (joined) return true;
  result = base::Unexpected(std::move(joined).error());
  return false;
}

/// Joins `Parts` left to right, up to the first that fails.
template <class... Parts>
shell::BackendResult<> join_in_order(shell::ViewParts<ViewContextGtk>& parts, ViewContextGtk& view) {
  shell::BackendResult<> result;
  (void)(join_one<Parts>(parts, view, result) && ...);
  return result;
}

}  // namespace

shell::BackendResult<std::unique_ptr<ViewComposerGtk>> ViewComposerGtk::compose(
    const config::WindowConfig& cfg, const shell::RgbaImage& icon, WebKitWebContext* context,
    const std::vector<UserScriptHandle>& scripts, ViewServicesGtk& services) {
  std::unique_ptr<ViewComposerGtk> made(new ViewComposerGtk(cfg, services));
  ViewContextGtk& v = made->context_;
  v.label = std::string(cfg.label);

  GObjectHandle<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), cfg.javascript_enabled);
  webkit_settings_set_enable_developer_extras(settings.get(), cfg.devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  // No back-forward cache: each page left would stay alive, heap and all,
  // for a Back the service's single page rarely gets.
  webkit_settings_set_enable_page_cache(settings.get(), FALSE);
  PermissionsGtk::configure(settings.get());

  // Each view has its own content manager, so a page call names the web
  // view it came from.
  v.content = GObjectHandle<WebKitUserContentManager>(webkit_user_content_manager_new());
  for (const auto& script : scripts) webkit_user_content_manager_add_script(v.content.get(), script.get());
  // A private window keeps the shared context (where our scheme lives)
  // and only makes the view's data store ephemeral.
  v.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings.get(),
                                        "user-content-manager", v.content.get(), "is-ephemeral",
                                        cfg.incognito ? TRUE : FALSE, nullptr));
  v.window = create_top_level_window(cfg, icon);
  if (cfg.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(v.view, &clear);
  }
  v.stack = GTK_WIDGET(v.view);

  if (shell::BackendResult<> joined = made->join_parts(); !joined) {
    made->parts_.clear();
    // Nothing holds the stack yet: it goes with its floating reference.
    g_object_ref_sink(v.stack);
    gtk_widget_destroy(v.stack);
    g_object_unref(v.stack);
    gtk_widget_destroy(v.window);
    return base::Unexpected(std::move(joined).error());
  }
  gtk_container_add(GTK_CONTAINER(v.window), v.stack);
  return made;
}

shell::BackendResult<> ViewComposerGtk::join_parts() {
  // The order of the joins is the order of each view signal's handlers, and
  // of the widget stack from the view outwards.
  return join_in_order<
      PageChannelGtk,  // first: it listens before anything of the page can send
      DroppedFilesGtk,  // hears a drop before the engine's own handlers
      NewWindowGtk,    // the menu and the view's own handlers route through it
      ClosingGtk, PrintDialogGtk, ContextMenuGtk,
      CrashRecoveryGtk,  // before the hang bar, whose Reload ends the page through it
      // The widget stack, from the view outwards:
      Downloads::ForView,       // the download notices over the view
      PermissionsGtk::ForView,  // the permission prompt above it
      LinkNoticeGtk::ForView,   // the bar of a link nothing opened
      HangBarGtk,               // the bar of a page that stopped responding
      BrowserOverlay, FindBarGtk, LinkStatusGtk,
      ContentSandboxGtk,  // outermost: the no-sandbox bar above everything
      BrowserKeysGtk,     // after the find bar it opens
      // After downloads' decide-policy, which must see every decision the
      // view's own handler might take.
      WebViewGtk,
      ZoomKeysGtk,     // after the browser keys: the page and they see a key first
      LoadFailureGtk,  // the service window's message page and retries
      EngineErrorPageGtk>(parts_, context_);  // last: it gets what the handlers above leave
}

ViewComposerGtk::~ViewComposerGtk() { parts_.clear(); }

void ViewComposerGtk::load(const std::string& url) {
  if (context_.holds_load) {
    context_.pending_url = url;
    return;
  }
  webkit_web_view_load_uri(context_.view, url.c_str());
}

}  // namespace platform::linux_
