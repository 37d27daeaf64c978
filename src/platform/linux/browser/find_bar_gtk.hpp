// The find bar of a window (Ctrl+F): a search field over the top right of
// the page with the number of matches, previous, next and close. Enter and
// Shift+Enter step through the matches, Esc closes it.
#pragma once

#include <vector>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <memory>

#include "platform/linux/support/handles_gtk.hpp"
#include "platform/linux/view/view_context_gtk.hpp"
#include "shell/view_parts.hpp"

namespace platform::linux_ {

class FindBarGtk : public shell::ViewPart {
 public:
  /// A hidden bar over the window's overlay, searching in the view.
  static shell::BackendResult<std::unique_ptr<FindBarGtk>> attach(ViewContextGtk& view);
  ~FindBarGtk();
  FindBarGtk(const FindBarGtk&) = delete;
  FindBarGtk& operator=(const FindBarGtk&) = delete;

  /// Shows the bar with its text selected and the keyboard in it.
  void open();
  /// Hides it, clears the highlighted matches and gives the page the keyboard.
  void close();
  bool is_open() const;

 private:
  /// A hidden bar over `overlay`'s child, searching in `view`.
  FindBarGtk(WebKitWebView* view, GtkOverlay* overlay);
  /// Counts the field's matches without selecting any.
  void count();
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
  bool searched_ = false;  // the controller holds a search of the field's text
  std::vector<SignalConnection> connections_;  // last: they end first
};

}  // namespace platform::linux_
