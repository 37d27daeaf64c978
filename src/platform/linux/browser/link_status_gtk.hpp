// The address of the link under the pointer, shown at the bottom left of
// the window while the pointer is over it, as browsers do.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform::linux_ {

class LinkStatusGtk {
 public:
  /// A hidden label over `overlay`'s child, following links in `view`.
  LinkStatusGtk(WebKitWebView* view, GtkOverlay* overlay);
  ~LinkStatusGtk();
  LinkStatusGtk(const LinkStatusGtk&) = delete;
  LinkStatusGtk& operator=(const LinkStatusGtk&) = delete;

 private:
  static void on_target(WebKitWebView* view, WebKitHitTestResult* hit, guint modifiers, gpointer self);
  static gboolean on_leave(GtkWidget* view, GdkEventCrossing* event, gpointer self);
  void hide();

  WebKitWebView* view_;
  GtkWidget* label_ = nullptr;  // owned by the overlay
};

}  // namespace platform::linux_
