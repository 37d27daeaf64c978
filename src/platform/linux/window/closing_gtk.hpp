// Closing a window asks its page first, as a browser tab does: the page's
// beforeunload runs, and where the page asks, the engine's "leave this
// page?" dialog decides. A page without such a handler closes at once.
#pragma once

#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <memory>
#include "platform/linux/support/handles_gtk.hpp"
#include "platform/linux/view/view_context_gtk.hpp"
#include "shell/view_parts.hpp"

namespace platform::linux_ {

class ClosingGtk : public shell::ViewPart {
 public:
  static shell::BackendResult<std::unique_ptr<ClosingGtk>> attach(ViewContextGtk& view);
  ~ClosingGtk();
  ClosingGtk(const ClosingGtk&) = delete;
  ClosingGtk& operator=(const ClosingGtk&) = delete;

 private:
  ClosingGtk(GtkWidget* window, WebKitWebView* view);
  static gboolean on_delete(GtkWidget* window, GdkEvent* event, gpointer self);
  static void on_close(WebKitWebView* view, gpointer self);
  static gboolean on_input(GtkWidget* view, GdkEvent* event, gpointer self);

  GtkWidget* window_;
  WebKitWebView* view_;
  // The user asked to close and the page has not kept the window yet. The
  // engine also reports a page's own window.close() as "close"; that one
  // closes nothing, as before.
  bool asked_ = false;
  guint idle_ = 0;
  std::vector<SignalConnection> connections_;  // last: they end first
};

}  // namespace platform::linux_
