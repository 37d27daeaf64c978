#include "platform/linux/browser/find_bar_gtk.hpp"

#include <string>

#include "platform/linux/backend/observer_gtk.hpp"

namespace platform::linux_ {
namespace {

constexpr const char* kPlaceholder = "ページ内を検索 / Find in page";

// Beyond this many the count says "1000+" rather than keep the page busy.
constexpr guint kMaxMatches = 1000;
constexpr guint32 kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

GtkWidget* icon_button(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_widget_set_can_focus(button, FALSE);  // the keyboard stays in the field
  return button;
}

}  // namespace

shell::BackendResult<std::unique_ptr<FindBarGtk>> FindBarGtk::attach(ViewContextGtk& view) {
  if (view.overlay == nullptr) return joins_after("the find bar", "the overlay");
  std::unique_ptr<FindBarGtk> made(new FindBarGtk(view.view, view.overlay));
  view.find_bar = made.get();
  return made;
}

FindBarGtk::FindBarGtk(WebKitWebView* view, GtkOverlay* overlay)
    : view_(view), finder_(webkit_web_view_get_find_controller(view)) {
  entry_ = gtk_search_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 24);
  count_ = gtk_label_new("");
  gtk_label_set_width_chars(GTK_LABEL(count_), 16);
  gtk_style_context_add_class(gtk_widget_get_style_context(count_), "dim-label");
  GtkWidget* previous = icon_button("go-up-symbolic", "前へ / Previous (Shift+Enter)");
  GtkWidget* next = icon_button("go-down-symbolic", "次へ / Next (Enter)");
  GtkWidget* hide = icon_button("window-close-symbolic", "閉じる / Close (Esc)");

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  for (GtkWidget* w : {entry_, count_, previous, next, hide}) gtk_box_pack_start(GTK_BOX(row), w, FALSE, FALSE, 0);
  // The look of the desktop's in-window notices: a raised frame over the page.
  bar_ = gtk_frame_new(nullptr);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar_), "app-notification");
  gtk_container_add(GTK_CONTAINER(bar_), row);
  gtk_widget_set_halign(bar_, GTK_ALIGN_END);
  gtk_widget_set_valign(bar_, GTK_ALIGN_START);
  gtk_widget_set_margin_end(bar_, 16);
  gtk_widget_show_all(row);
  gtk_widget_set_no_show_all(bar_, TRUE);  // hidden until Ctrl+F
  gtk_overlay_add_overlay(overlay, bar_);

  g_signal_connect(entry_, "search-changed", G_CALLBACK(&FindBarGtk::on_changed), this);
  g_signal_connect_swapped(entry_, "activate", G_CALLBACK(+[](FindBarGtk* self) { self->step(true); }), this);
  g_signal_connect_swapped(entry_, "stop-search", G_CALLBACK(+[](FindBarGtk* self) { self->close(); }), this);
  g_signal_connect(entry_, "key-press-event", G_CALLBACK(&FindBarGtk::on_entry_key), this);
  g_signal_connect_swapped(previous, "clicked", G_CALLBACK(+[](FindBarGtk* self) { self->step(false); }), this);
  g_signal_connect_swapped(next, "clicked", G_CALLBACK(+[](FindBarGtk* self) { self->step(true); }), this);
  g_signal_connect_swapped(hide, "clicked", G_CALLBACK(+[](FindBarGtk* self) { self->close(); }), this);
  connections_.emplace_back(finder_, "counted-matches", G_CALLBACK(&FindBarGtk::on_counted), this);
  connections_.emplace_back(finder_, "failed-to-find-text", G_CALLBACK(&FindBarGtk::on_failed), this);
}

FindBarGtk::~FindBarGtk() = default;

bool FindBarGtk::is_open() const { return gtk_widget_get_visible(bar_) != FALSE; }

void FindBarGtk::open() {
  const bool was_open = is_open();
  // Set at the first opening, not when the window is made: the field lays
  // its placeholder out at once, which loads a Japanese font into the
  // process (about 1.4 MiB) that a window never searched in does not need.
  if (gtk_entry_get_placeholder_text(GTK_ENTRY(entry_)) == nullptr) {
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), kPlaceholder);
  }
  gtk_widget_show(bar_);
  gtk_widget_grab_focus(entry_);  // selects the field's text
  if (!was_open) {
    trace::find_bar("open");
    // The last search's count only: a search would select its match in the
    // page, which takes the X selection from the field and so unselects the
    // text there, and what the user types next would be added to the old
    // text instead of replacing it. Enter searches.
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
    if (text != nullptr && text[0] != '\0') {
      webkit_find_controller_count_matches(finder_, text, kFindOptions, kMaxMatches);
    }
  }
}

void FindBarGtk::close() {
  if (!is_open()) return;
  webkit_find_controller_search_finish(finder_);
  searched_ = false;
  gtk_widget_hide(bar_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  trace::find_bar("closed");
}

void FindBarGtk::count() {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  // A search the controller held for older text would select its match
  // again on the next step: it ends here, and Enter searches afresh.
  webkit_find_controller_search_finish(finder_);
  searched_ = false;
  if (text == nullptr || text[0] == '\0') {
    gtk_label_set_text(GTK_LABEL(count_), "");
    return;
  }
  // Counting only: the engine's search moves the page's selection to the
  // match, and a page listening for selection changes would read each
  // letter the user types. The page's selection moves at Enter.
  webkit_find_controller_count_matches(finder_, text, kFindOptions, kMaxMatches);
}

void FindBarGtk::search() {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (text == nullptr || text[0] == '\0') return;
  webkit_find_controller_count_matches(finder_, text, kFindOptions, kMaxMatches);
  webkit_find_controller_search(finder_, text, kFindOptions, kMaxMatches);
  searched_ = true;
  trace::find_search();
}

void FindBarGtk::step(bool forward) {
  if (gtk_entry_get_text_length(GTK_ENTRY(entry_)) == 0) return;
  // The controller steps only through a search it holds: after the text
  // changed (which only counted), or once it was finished, search afresh.
  if (!searched_) {
    search();
    return;
  }
  if (forward) {
    webkit_find_controller_search_next(finder_);
  } else {
    webkit_find_controller_search_previous(finder_);
  }
  trace::find_step(forward ? "next" : "previous");
}

void FindBarGtk::show_count(guint matches) {
  std::string text;
  if (matches == 0) {
    text = "見つかりません / No matches";
  } else {
    const std::string n = matches >= kMaxMatches ? std::to_string(kMaxMatches) + "+" : std::to_string(matches);
    text = n + " 件 / " + n + (matches == 1 ? " match" : " matches");
  }
  gtk_label_set_text(GTK_LABEL(count_), text.c_str());
  trace::find_count(matches, gtk_entry_get_text(GTK_ENTRY(entry_)));
}

void FindBarGtk::on_changed(GtkSearchEntry*, gpointer self) { static_cast<FindBarGtk*>(self)->count(); }

gboolean FindBarGtk::on_entry_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
  if (enter && (event->state & GDK_SHIFT_MASK) != 0) {
    static_cast<FindBarGtk*>(self)->step(false);
    return TRUE;
  }
  return FALSE;
}

void FindBarGtk::on_counted(WebKitFindController*, guint matches, gpointer self) {
  static_cast<FindBarGtk*>(self)->show_count(matches);
}

void FindBarGtk::on_failed(WebKitFindController*, gpointer self) { static_cast<FindBarGtk*>(self)->show_count(0); }

}  // namespace platform::linux_
