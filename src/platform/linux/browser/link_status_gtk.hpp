// The address of the link under the pointer, shown at the bottom left of
// the window while the pointer is over it, as browsers do.
#pragma once

#include <vector>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <memory>

#include "platform/linux/support/handles_gtk.hpp"
#include "platform/linux/view/view_context_gtk.hpp"
#include "shell/view_parts.hpp"

namespace platform::linux_ {

class LinkStatusGtk : public shell::ViewPart {
 public:
  /// A hidden label over the window's overlay, following links in the view.
  static shell::BackendResult<std::unique_ptr<LinkStatusGtk>> attach(ViewContextGtk& view);
  ~LinkStatusGtk();
  LinkStatusGtk(const LinkStatusGtk&) = delete;
  LinkStatusGtk& operator=(const LinkStatusGtk&) = delete;

 private:
  /// A hidden label over `overlay`'s child, following links in `view`.
  LinkStatusGtk(WebKitWebView* view, GtkOverlay* overlay);
  static void on_target(WebKitWebView* view, WebKitHitTestResult* hit, guint modifiers, gpointer self);
  static gboolean on_leave(GtkWidget* view, GdkEventCrossing* event, gpointer self);
  void hide();

  WebKitWebView* view_;
  GtkWidget* label_ = nullptr;  // owned by the overlay
  std::vector<SignalConnection> connections_;  // last: they end first
};

}  // namespace platform::linux_
