/*
 * Puts each window's content in an overlay whose top carries a warning bar, kept as a Bar in bars_
 * and found again by the window's label. wrap builds the bar hidden and hooks its button and its
 * removal; show fills in the address and reveals the first bar with that label. ForView::attach is
 * where a view joins: it swaps the view's stack for the wrapped overlay. A bar lives as long as
 * its overlay: destroying the overlay erases the Bar from bars_.
 */
#include "platform/linux/view/link_notice_gtk.hpp"

#include <algorithm>
#include <string>

#include "platform/linux/backend/observer_gtk.hpp"
#include "shell/policy/handler_address.hpp"

namespace platform::linux_ {
namespace {

// A positive id, so it never matches GTK's own negative responses such as the close button's
// GTK_RESPONSE_CLOSE.
constexpr int kCopyResponse = 1;

}  // namespace

struct LinkNoticeGtk::Bar {
  LinkNoticeGtk* owner = nullptr;
  std::string label;
  GtkWidget* bar = nullptr;
  // Filled in by show; the label chooses which window's bar it is.
  GtkWidget* address = nullptr;  // a read-only entry: the user can select and copy any part
};

LinkNoticeGtk::LinkNoticeGtk() = default;
LinkNoticeGtk::~LinkNoticeGtk() = default;

GtkWidget* LinkNoticeGtk::wrap(GtkWidget* content, const std::string& label) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);

  auto bar = std::make_unique<Bar>();
  bar->owner = this;
  bar->label = label;
  const std::string copy(shell::kCopyAddressLabel);
  bar->bar = gtk_info_bar_new();
  GtkWidget* copy_button = gtk_info_bar_add_button(GTK_INFO_BAR(bar->bar), copy.c_str(), kCopyResponse);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar->bar), GTK_MESSAGE_WARNING);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar->bar), TRUE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  const std::string text(shell::kUnopenedLinkText);
  GtkWidget* message = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(message), 0);
  gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
  bar->address = gtk_entry_new();
  gtk_editable_set_editable(GTK_EDITABLE(bar->address), FALSE);
  gtk_widget_set_hexpand(bar->address, TRUE);
  gtk_container_add(GTK_CONTAINER(box), message);
  gtk_container_add(GTK_CONTAINER(box), bar->address);
  // Showing the contents now matters because gtk_widget_show on the bar in show does not recurse
  // into its children.
  gtk_widget_show_all(box);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar->bar))), box);
  gtk_widget_set_valign(bar->bar, GTK_ALIGN_START);
  // Without this, a gtk_widget_show_all on the window would reveal the empty bar too.
  gtk_widget_set_no_show_all(bar->bar, TRUE);  // hidden until a link fails
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar->bar);

  // The handlers get this plain pointer; bars_ keeps ownership until the overlay's destroy erases
  // it.
  Bar* raw = bar.get();
  if (trace::listening()) {
    // Where the button is, in the window's coordinates, each time it is
    // drawn (the bar slides in): the window tests click it as the user would.
    g_signal_connect(copy_button, "draw", G_CALLBACK(+[](GtkWidget* button, cairo_t*, gpointer data) -> gboolean {
                       int x = 0;
                       int y = 0;
                       if (gtk_widget_translate_coordinates(button, gtk_widget_get_toplevel(button),
                                                            gtk_widget_get_allocated_width(button) / 2,
                                                            gtk_widget_get_allocated_height(button) / 2, &x, &y)) {
                         trace::link_copy_button(static_cast<Bar*>(data)->label, x, y);
                       }
                       return FALSE;
                     }),
                     raw);
  }
  // Copying leaves the bar up so the user can copy again; every other response, the close button's
  // included, only hides it.
  g_signal_connect(bar->bar, "response", G_CALLBACK(+[](GtkInfoBar* info, gint response, gpointer data) {
                     auto* b = static_cast<Bar*>(data);
                     if (response == kCopyResponse) {
                       const char* address = gtk_entry_get_text(GTK_ENTRY(b->address));
                       gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), address, -1);
                       trace::link_copied(b->label, address);
                       return;
                     }
                     gtk_widget_hide(GTK_WIDGET(info));
                   }),
                   raw);
  // Erasing frees the Bar, so later show calls for this label find nothing and do nothing.
  g_signal_connect(overlay, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* b = static_cast<Bar*>(data);
                     auto& bars = b->owner->bars_;
                     bars.erase(std::remove_if(bars.begin(), bars.end(), [b](const auto& p) { return p.get() == b; }),
                                bars.end());
                   }),
                   raw);
  bars_.push_back(std::move(bar));
  return overlay;
}

// Only the first bar with a matching label is used; with no match the call does nothing and emits
// no trace.
void LinkNoticeGtk::show(std::string_view label, std::string_view address) {
  for (auto& b : bars_) {
    if (b->label != label) continue;
    const std::string text(address);
    gtk_entry_set_text(GTK_ENTRY(b->address), text.c_str());
    gtk_widget_show(b->bar);
    trace::link_not_opened(b->label, text);
    return;
  }
}

shell::BackendResult<std::unique_ptr<LinkNoticeGtk::ForView>> LinkNoticeGtk::ForView::attach(ViewContextGtk& view) {
  // The backend's notice service must exist before any view joins; otherwise attach reports the
  // order it needs.
  if (view.services.link_notices == nullptr) return joins_after("the window's link notice", "the backend's");
  view.stack = view.services.link_notices->wrap(view.stack, view.label);
  // Success with nothing to own: the bar belongs to bars_ and the overlay, not to the view's
  // parts.
  return std::unique_ptr<ForView>();
}

}  // namespace platform::linux_
