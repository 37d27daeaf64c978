/*
 * Presents a window, stamping the activation request with a fresh timestamp when the display
 * allows it.
 */
#include "platform/linux/window/focus_compat_gtk.hpp"

#include <gdk/gdkx.h>

namespace platform::linux_ {

void present_window(GtkWindow* window) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window));
  guint32 stamp = GDK_CURRENT_TIME;
  // Only a realized X11 window can query the server's time; otherwise the request keeps
  // GDK_CURRENT_TIME.
  if (gw != nullptr && GDK_IS_X11_WINDOW(gw)) stamp = gdk_x11_get_server_time(gw);
  gtk_window_present_with_time(window, stamp);
}

}  // namespace platform::linux_
