// The find bar of a window (Ctrl+F): a search field over the top right of
// the page with the number of matches, previous, next and close. Enter and
// Shift+Enter step through the matches, Esc closes it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform::linux_ {

class FindBarGtk {
 public:
  /// A hidden bar over `overlay`'s child, searching in `view`.
  FindBarGtk(WebKitWebView* view, GtkOverlay* overlay);
  ~FindBarGtk();
  FindBarGtk(const FindBarGtk&) = delete;
  FindBarGtk& operator=(const FindBarGtk&) = delete;

  /// Shows the bar with its text selected and the keyboard in it.
  void open();
  /// Hides it, clears the highlighted matches and gives the page the keyboard.
  void close();
  bool is_open() const;

 private:
  void search();
  void step(bool forward);
  void show_count(guint matches);
  static void on_changed(GtkSearchEntry* entry, gpointer self);
  static gboolean on_entry_key(GtkWidget* entry, GdkEventKey* event, gpointer self);
  static void on_counted(WebKitFindController* finder, guint matches, gpointer self);
  static void on_failed(WebKitFindController* finder, gpointer self);

  WebKitWebView* view_;
  WebKitFindController* finder_;  // the view's
  GtkWidget* bar_ = nullptr;      // owned by the overlay
  GtkWidget* entry_ = nullptr;
  GtkWidget* count_ = nullptr;
};

}  // namespace platform::linux_
