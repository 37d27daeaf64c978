#include "platform/linux/window/window_gtk.hpp"

#include <cstddef>
#include <string>

#include "platform/linux/support/handles_gtk.hpp"

namespace platform::linux_ {
GtkWidget* create_top_level_window(const config::WindowConfig& cfg, const shell::RgbaImage& icon) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window);
  gtk_window_set_title(win, std::string(cfg.title).c_str());
  // Inner size in logical pixels: GTK's default size is the client area,
  // scaled by GDK_SCALE on high-density screens.
  gtk_window_set_default_size(win, static_cast<gint>(cfg.width), static_cast<gint>(cfg.height));
  gtk_window_set_position(win, cfg.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_resizable(win, cfg.resizable);
  gtk_window_set_decorated(win, cfg.decorations);
  gtk_window_set_deletable(win, cfg.closable);
  gtk_window_set_keep_above(win, cfg.always_on_top);
  gtk_window_set_keep_below(win, cfg.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(win, cfg.skip_taskbar);
  gtk_window_set_focus_on_map(win, cfg.focus);
  gtk_window_set_accept_focus(win, TRUE);
  if (cfg.visible_on_all_workspaces) gtk_window_stick(win);
  if (cfg.maximized) gtk_window_maximize(win);
  if (cfg.fullscreen) gtk_window_fullscreen(win);
  if (cfg.transparent) {
    // An ARGB visual; what shows through needs a compositing window manager
    // and a clear page background (the view's).
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)); rgba != nullptr) {
      gtk_widget_set_visual(window, rgba);
    }
    gtk_widget_set_app_paintable(window, TRUE);
  }
  if (!cfg.maximizable || !cfg.minimizable) {
    // GTK 3 has no setting for these; the Motif hints on the X window say
    // it to window managers that read them (openbox does).
    gtk_widget_realize(window);
    int functions = GDK_FUNC_RESIZE | GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
    if (cfg.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    if (cfg.minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (!cfg.closable) functions &= ~GDK_FUNC_CLOSE;
    gdk_window_set_functions(gtk_widget_get_window(window), static_cast<GdkWMFunction>(functions));
  }

  if (icon.width > 0 && icon.height > 0 &&
      icon.rgba.size() >= static_cast<std::size_t>(icon.width) * icon.height * 4) {
    GObjectHandle<GdkPixbuf> borrowed(gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width), static_cast<int>(icon.height),
        static_cast<int>(icon.width * 4), nullptr, nullptr));
    // A copy: the caller's pixels need not outlive this call.
    GObjectHandle<GdkPixbuf> owned(gdk_pixbuf_copy(borrowed.get()));
    gtk_window_set_icon(win, owned.get());
  }
  return window;
}

void show_top_level_window(GtkWidget* window, GtkWidget* focus_target, const config::WindowConfig& cfg) {
  if (!cfg.visible) return;
  gtk_widget_show_all(window);
  if (cfg.focus) gtk_widget_grab_focus(focus_target);
}

}  // namespace platform::linux_
