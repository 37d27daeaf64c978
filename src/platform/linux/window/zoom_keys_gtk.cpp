/*
 * Ctrl zoom keys for one web view: where the settings allow, attach connects on_zoom_key to the
 * window's key-press-event with the view as its data.
 */
#include "platform/linux/window/zoom_keys_gtk.hpp"

#include <algorithm>

namespace platform::linux_ {
namespace {

gboolean on_zoom_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  // Returning FALSE lets the key reach the page.
  if ((event->state & GDK_CONTROL_MASK) == 0) return FALSE;
  auto* view = static_cast<WebKitWebView*>(data);
  const double level = webkit_web_view_get_zoom_level(view);
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      // Steps multiply or divide by 1.1 within 0.25 to 5.0: from 1.0, two steps up give 1.21; from
      // 4.8, one gives 5.0.
      webkit_web_view_set_zoom_level(view, std::min(level * 1.1, 5.0));
      return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      webkit_web_view_set_zoom_level(view, std::max(level / 1.1, 0.25));
      return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      webkit_web_view_set_zoom_level(view, 1.0);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

shell::BackendResult<std::unique_ptr<ZoomKeysGtk>> ZoomKeysGtk::attach(ViewContextGtk& view) {
  // Success, holding no part.
  if (!view.settings.zoom_hotkeys_enabled) return std::unique_ptr<ZoomKeysGtk>();
  return std::unique_ptr<ZoomKeysGtk>(new ZoomKeysGtk(view));
}

ZoomKeysGtk::ZoomKeysGtk(ViewContextGtk& view)
    : key_press_(view.window, "key-press-event", G_CALLBACK(&on_zoom_key), view.view) {}

}  // namespace platform::linux_
