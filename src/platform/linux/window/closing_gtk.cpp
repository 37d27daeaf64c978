#include "platform/linux/window/closing_gtk.hpp"

#include "platform/linux/backend/observer_gtk.hpp"

namespace platform::linux_ {

shell::BackendResult<std::unique_ptr<ClosingGtk>> ClosingGtk::attach(ViewContextGtk& view) {
  return std::unique_ptr<ClosingGtk>(new ClosingGtk(view.window, view.view));
}

ClosingGtk::ClosingGtk(GtkWidget* window, WebKitWebView* view) : window_(window), view_(view) {
  connections_.emplace_back(window, "delete-event", G_CALLBACK(&ClosingGtk::on_delete), this);
  connections_.emplace_back(view, "close", G_CALLBACK(&ClosingGtk::on_close), this);
  // A click in the page again means the user chose to stay. (Not a key:
  // the view passes the dialog's own keys on through its key handler.)
  connections_.emplace_back(view, "button-press-event", G_CALLBACK(&ClosingGtk::on_input), this);
}

ClosingGtk::~ClosingGtk() {
  if (idle_ != 0) g_source_remove(idle_);
}

gboolean ClosingGtk::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<ClosingGtk*>(data);
  // A page that no longer answers cannot be asked: the window closes.
  if (!webkit_web_view_get_is_web_process_responsive(self->view_)) {
    trace::close("unresponsive");
    return FALSE;
  }
  self->asked_ = true;
  trace::close("asked");
  webkit_web_view_try_close(self->view_);
  return TRUE;  // the window stays until the page lets it go
}

void ClosingGtk::on_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<ClosingGtk*>(data);
  if (!self->asked_ || self->idle_ != 0) return;
  trace::close("agreed");
  // Destroyed outside the engine's callback; destroying it ends this object.
  self->idle_ = g_idle_add(
      [](gpointer data) -> gboolean {
        auto* self = static_cast<ClosingGtk*>(data);
        self->idle_ = 0;
        gtk_widget_destroy(self->window_);
        return G_SOURCE_REMOVE;
      },
      self);
}

gboolean ClosingGtk::on_input(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<ClosingGtk*>(data)->asked_ = false;
  return FALSE;
}

}  // namespace platform::linux_
