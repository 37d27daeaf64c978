/*
 * Answers the view's print signal with a non-modal GTK print dialog, at most one at a time and
 * only while the window's action budget allows it. on_print keeps a reference to the print
 * operation and opens the dialog; on_response applies the chosen printer, settings and page setup
 * and starts printing or cancels, then destroys the dialog. The dialog's destroy handler resets
 * dialog_ and operation_, whether the dialog ends through a response or with the window.
 */
#include "platform/linux/browser/print_dialog_gtk.hpp"

#include <gtk/gtkunixprint.h>

#include "platform/linux/backend/observer_gtk.hpp"

namespace platform::linux_ {

shell::BackendResult<std::unique_ptr<PrintDialogGtk>> PrintDialogGtk::attach(ViewContextGtk& view) {
  return std::unique_ptr<PrintDialogGtk>(new PrintDialogGtk(view.window, view.view, &view.budget));
}

PrintDialogGtk::PrintDialogGtk(GtkWidget* window, WebKitWebView* view, shell::ActionBudget* budget)
    : window_(window), view_(view), budget_(budget) {
  print_ = SignalConnection(view, "print", G_CALLBACK(&PrintDialogGtk::on_print), this);
}

PrintDialogGtk::~PrintDialogGtk() {
  // Disconnecting first keeps the destroy handler from writing into this object while it is being
  // destroyed.
  dialog_connections_.clear();
  if (dialog_ != nullptr) gtk_widget_destroy(dialog_);
}

gboolean PrintDialogGtk::on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
  auto* self = static_cast<PrintDialogGtk*>(data);
  // The engine's own handler runs a modal dialog in a loop of its own: the
  // window could not be closed while it is up, and a page calling print()
  // from a timer would bring it back after every dismissal.
  if (self->dialog_ != nullptr) {
    trace::print("refused-while-open");
    // Returning TRUE on every path stops the engine's own print handler from running.
    return TRUE;
  }
  // No action left in the budget, meaning no fresh key press or click paid for this print, so the
  // request is dropped.
  if (!self->budget_->spend(shell::ActionUse::kPrint)) {
    trace::print("refused");
    return TRUE;
  }
  // The reference keeps the operation alive after this handler returns, because on_response prints
  // with it later.
  self->operation_.reset(WEBKIT_PRINT_OPERATION(g_object_ref(operation)));
  GtkWidget* dialog = gtk_print_unix_dialog_new("印刷 / Print", GTK_WINDOW(self->window_));
  // Not modal, so the window stays usable; destroy_with_parent removes the dialog together with
  // the window.
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  gtk_print_unix_dialog_set_manual_capabilities(
      unix_dialog, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT |
                                                     GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE |
                                                     GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                                                     GTK_PRINT_CAPABILITY_SCALE));
  // The dialog starts from the operation's own settings and page setup where the operation has
  // them.
  if (GtkPrintSettings* settings = webkit_print_operation_get_print_settings(operation)) {
    gtk_print_unix_dialog_set_settings(unix_dialog, settings);
  }
  if (GtkPageSetup* setup = webkit_print_operation_get_page_setup(operation)) {
    gtk_print_unix_dialog_set_page_setup(unix_dialog, setup);
  }
  self->dialog_ = dialog;
  self->dialog_connections_.clear();  // the last dialog's, if any: it is gone
  self->dialog_connections_.emplace_back(dialog, "response", G_CALLBACK(&PrintDialogGtk::on_response), self);
  // A captureless lambda converted with + gives a plain function pointer for the signal; it
  // forgets the dialog and releases the operation.
  self->dialog_connections_.emplace_back(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                           auto* self = static_cast<PrintDialogGtk*>(data);
                                           self->dialog_ = nullptr;
                                           self->operation_.reset();
                                         }),
                                         self);
  gtk_widget_show(dialog);
  trace::print("dialog");
  return TRUE;
}

void PrintDialogGtk::on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* self = static_cast<PrintDialogGtk*>(data);
  // A response other than OK, or no operation held, counts as cancelled.
  if (response == GTK_RESPONSE_OK && self->operation_) {
    auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
    // The dialog returns a new settings object, which the handle releases at the end of this
    // block.
    GObjectHandle<GtkPrintSettings> settings(gtk_print_unix_dialog_get_settings(unix_dialog));
    if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(unix_dialog)) {
      // The selected printer's name goes into the settings so the operation prints on that
      // printer.
      gtk_print_settings_set_printer(settings.get(), gtk_printer_get_name(printer));
    }
    webkit_print_operation_set_print_settings(self->operation_.get(), settings.get());
    webkit_print_operation_set_page_setup(self->operation_.get(), gtk_print_unix_dialog_get_page_setup(unix_dialog));
    webkit_print_operation_print(self->operation_.get());
    trace::print("started");
  } else {
    trace::print("cancelled");
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));  // its destroy handler forgets it
}

}  // namespace platform::linux_
