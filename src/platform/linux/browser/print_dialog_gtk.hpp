// The page's print(): the print dialog opens only in answer to the user's
// action in the window, once per action (shell/policy/action_budget.hpp), and it
// never holds the window: it is not modal, so the window's close box and
// Alt+F4 still close the window, and the dialog goes with it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>
#include <memory>

#include "platform/linux/support/handles_gtk.hpp"
#include "shell/policy/action_budget.hpp"
#include "platform/linux/view/view_context_gtk.hpp"
#include "shell/view_parts.hpp"

namespace platform::linux_ {

class PrintDialogGtk : public shell::ViewPart {
 public:
  /// Each dialog takes one from the window's action budget.
  static shell::BackendResult<std::unique_ptr<PrintDialogGtk>> attach(ViewContextGtk& view);
  ~PrintDialogGtk();
  PrintDialogGtk(const PrintDialogGtk&) = delete;
  PrintDialogGtk& operator=(const PrintDialogGtk&) = delete;

 private:
  /// `budget` is the window's; both outlive this.
  PrintDialogGtk(GtkWidget* window, WebKitWebView* view, shell::ActionBudget* budget);
  static gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer self);
  static void on_response(GtkDialog* dialog, gint response, gpointer self);

  GtkWidget* window_;
  WebKitWebView* view_;
  shell::ActionBudget* budget_;
  GtkWidget* dialog_ = nullptr;  // the open dialog; destroyed with the window
  GObjectHandle<WebKitPrintOperation> operation_;
  std::vector<SignalConnection> dialog_connections_;  // on the open dialog
  SignalConnection print_;  // on the view; last: it ends first
};

}  // namespace platform::linux_
