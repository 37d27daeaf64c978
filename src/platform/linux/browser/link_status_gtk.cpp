/*
 * Shows the address of the link under the pointer in a label floating at the bottom left of the
 * view's overlay, and hides it once the pointer leaves the link or the view. attach refuses a view
 * without an overlay; the constructor builds and styles the label, adds it to the overlay hidden,
 * then subscribes to the view's mouse-target-changed and leave-notify-event signals. Both handlers
 * only show, change or hide the label and trace what changed, so nothing else in the window is
 * affected.
 */
#include "platform/linux/browser/link_status_gtk.hpp"

#include <string>

#include "platform/linux/support/handles_gtk.hpp"
#include "platform/linux/backend/observer_gtk.hpp"

namespace platform::linux_ {
namespace {

// A small box in the corner, in the theme's colours, with the top right
// corner rounded like the engines' own status bubbles.
constexpr const char* kStyle =
    "label { background-color: @theme_bg_color; color: @theme_fg_color; border: 1px solid @borders;"
    " border-left-width: 0; border-bottom-width: 0; border-radius: 0 4px 0 0; padding: 2px 8px; }";

}  // namespace

shell::BackendResult<std::unique_ptr<LinkStatusGtk>> LinkStatusGtk::attach(ViewContextGtk& view) {
  // With no overlay there is nowhere to float the label, so attach fails instead of building a
  // part with no parent.
  if (view.overlay == nullptr) return joins_after("the hovered link's address", "the overlay");
  return std::unique_ptr<LinkStatusGtk>(new LinkStatusGtk(view.view, view.overlay));
}

LinkStatusGtk::LinkStatusGtk(WebKitWebView* view, GtkOverlay* overlay) : view_(view) {
  label_ = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(label_), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(label_), 100);
  gtk_label_set_single_line_mode(GTK_LABEL(label_), TRUE);
  // The provider is added to this label's style context only, so the style reaches no other widget
  // in the window.
  GObjectHandle<GtkCssProvider> css(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), kStyle, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(label_), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_widget_set_halign(label_, GTK_ALIGN_START);
  gtk_widget_set_valign(label_, GTK_ALIGN_END);
  // Keeps the label hidden when the window shows all its children; it appears only through
  // on_target.
  gtk_widget_set_no_show_all(label_, TRUE);
  gtk_overlay_add_overlay(overlay, label_);
  // The pointer stays the page's where the label covers it.
  gtk_overlay_set_overlay_pass_through(overlay, label_, TRUE);

  connections_.emplace_back(view, "mouse-target-changed", G_CALLBACK(&LinkStatusGtk::on_target), this);
  connections_.emplace_back(view, "leave-notify-event", G_CALLBACK(&LinkStatusGtk::on_leave), this);
}

LinkStatusGtk::~LinkStatusGtk() = default;

void LinkStatusGtk::hide() {
  // Returning early when already hidden keeps the trace from recording "none" on every leave or
  // non-link move.
  if (!gtk_widget_get_visible(label_)) return;
  gtk_widget_hide(label_);
  trace::link_status("none");
}

void LinkStatusGtk::on_target(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
  auto* self = static_cast<LinkStatusGtk*>(data);
  // A hit that is not a link gives a null address, handled the same as an empty one.
  const char* uri = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
  if (uri == nullptr || uri[0] == '\0') {
    self->hide();
    return;
  }
  const char* shown = gtk_label_get_text(GTK_LABEL(self->label_));
  // If the same address is already showing, moving within one link sets no text and writes no
  // trace again.
  if (gtk_widget_get_visible(self->label_) && shown != nullptr && std::string(shown) == uri) return;
  gtk_label_set_text(GTK_LABEL(self->label_), uri);
  gtk_widget_show(self->label_);
  trace::link_status(uri);
}

gboolean LinkStatusGtk::on_leave(GtkWidget*, GdkEventCrossing*, gpointer data) {
  static_cast<LinkStatusGtk*>(data)->hide();
  // FALSE lets the crossing event go on to the view's other handlers.
  return FALSE;
}

}  // namespace platform::linux_
