// What a window has around its web view as a browser does, alike to the
// Windows engine's defaults: the browser keys and the find bar, the hovered
// link's address, a context menu without dead or window-changing items,
// new windows routed by the shell, and closing that asks the page first.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/linux/browser_keys_gtk.hpp"
#include "platform/linux/find_bar_gtk.hpp"
#include "platform/linux/link_status_gtk.hpp"
#include "platform/linux/new_window_gtk.hpp"
#include "platform/linux/print_dialog_gtk.hpp"
#include "platform/linux/window_close_gtk.hpp"
#include "shell/action_budget.hpp"
#include "shell/backend.hpp"

namespace platform::linux_ {

class BrowserGtk {
 public:
  /// The browser parts of `window`, whose page is `view`.
  BrowserGtk(GtkWidget* window, WebKitWebView* view, shell::BackendHost* host);
  ~BrowserGtk();
  BrowserGtk(const BrowserGtk&) = delete;
  BrowserGtk& operator=(const BrowserGtk&) = delete;

  /// The overlay the find bar and the link's address float on, holding
  /// `content` (the view or what wraps it); the window holds the overlay.
  GtkWidget* wrap(GtkWidget* content);

  NewWindowsGtk& new_windows() { return new_windows_; }

  /// What the user's last key press or click in the window buys its page.
  shell::ActionBudget& budget() { return budget_; }

  /// Spell checking in the user's languages, for every view of `context`.
  static void enable_spell_checking(WebKitWebContext* context);

 private:
  static gboolean on_user_input(GtkWidget* widget, GdkEvent* event, gpointer self);

  GtkWidget* overlay_;  // owned by the window once wrapped
  WebKitWebView* view_;
  shell::ActionBudget budget_;  // before what spends it
  NewWindowsGtk new_windows_;
  FindBarGtk find_;
  LinkStatusGtk link_status_;
  BrowserKeysGtk keys_;
  WindowCloseGtk closing_;
  PrintDialogGtk print_;
};

}  // namespace platform::linux_
