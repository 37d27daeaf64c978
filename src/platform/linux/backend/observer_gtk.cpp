/*
 * Keeps the process's one observer in an atomic pointer, stored with release and read with
 * acquire, and hands it to the trace layer as its listener.
 */
#include "platform/linux/backend/observer_gtk.hpp"

#include <atomic>

namespace platform::linux_ {
namespace {

std::atomic<ObserverGtk*> installed{nullptr};

}  // namespace

std::string centre_on_screen(GtkWidget* w) {
  GtkWidget* top = gtk_widget_get_toplevel(w);
  GdkWindow* gw = gtk_widget_get_window(top);
  GtkAllocation a{};
  gtk_widget_get_allocation(w, &a);
  int x = 0;
  int y = 0;
  // The widget's midpoint is moved into toplevel coordinates, then offset by the toplevel's screen
  // origin: a 200x100 widget at 10,20 in a window at 300,400 gives 410,470.
  if (gw == nullptr || !gtk_widget_translate_coordinates(w, top, a.width / 2, a.height / 2, &x, &y)) return "?";
  int ox = 0;
  int oy = 0;
  gdk_window_get_origin(gw, &ox, &oy);
  return std::to_string(ox + x) + "," + std::to_string(oy + y);
}

void install_observer(ObserverGtk* o) { installed.store(o, std::memory_order_release); }

ObserverGtk* observer() { return installed.load(std::memory_order_acquire); }

}  // namespace platform::linux_

platform::trace::Listener* platform::trace::listener() { return platform::linux_::observer(); }
