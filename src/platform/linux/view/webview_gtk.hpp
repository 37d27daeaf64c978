// What a window has around its web view as a browser does, alike to the
// Windows engine's defaults: the browser keys and the find bar, the hovered
// link's address, a context menu without dead or window-changing items,
// new windows routed by the shell, closing that asks the page first, and
// files dropped from other programs handed to the page as files.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "platform/linux/browser/browser_keys_gtk.hpp"
#include "platform/linux/browser/find_bar_gtk.hpp"
#include "platform/linux/browser/link_status_gtk.hpp"
#include "platform/linux/view/dropped_files_gtk.hpp"
#include "platform/linux/view/new_window_gtk.hpp"
#include "platform/linux/window/closing_gtk.hpp"
#include "platform/linux/browser/print_dialog_gtk.hpp"
#include "platform/linux/support/handles_gtk.hpp"
#include "shell/policy/action_budget.hpp"
#include "shell/policy/permissions.hpp"
#include "shell/backend.hpp"

namespace platform::linux_ {

class WebViewGtk {
 public:
  /// The browser parts of `window`, whose page is `view`.
  WebViewGtk(GtkWidget* window, WebKitWebView* view, shell::BackendHost* host);
  ~WebViewGtk();
  WebViewGtk(const WebViewGtk&) = delete;
  WebViewGtk& operator=(const WebViewGtk&) = delete;

  /// The overlay the find bar and the link's address float on, holding
  /// `content` (the view or what wraps it); the window holds the overlay.
  GtkWidget* wrap(GtkWidget* content);

  NewWindowGtk& new_windows() { return new_windows_; }
  DroppedFilesGtk& dropped_files() { return dropped_files_; }

  /// What the user's last key press or click in the window buys its page.
  shell::ActionBudget& budget() { return budget_; }

  /// Which frame holds the user's last action (permissions and downloads
  /// decide by it).
  shell::GestureHolder& gestures() { return gestures_; }

  /// Spell checking in the user's languages, for every view of `context`.
  static void enable_spell_checking(WebKitWebContext* context);

 private:
  static gboolean on_user_input(GtkWidget* widget, GdkEvent* event, gpointer self);

  GtkWidget* overlay_;  // owned by the window once wrapped
  WebKitWebView* view_;
  shell::ActionBudget budget_;  // before what spends it
  shell::GestureHolder gestures_;
  NewWindowGtk new_windows_;
  FindBarGtk find_;
  LinkStatusGtk link_status_;
  BrowserKeysGtk keys_;
  ClosingGtk closing_;
  PrintDialogGtk print_;
  DroppedFilesGtk dropped_files_;
  std::vector<SignalConnection> connections_;  // on the view; last: they end first
};

}  // namespace platform::linux_
