// Files dropped on the window from another program reach the page as File
// objects. The engine here (WebKitGTK 2.50, since its fix for
// CVE-2025-13947) gives a drop no file access on this port, so the page's
// drop event would carry only the files' addresses: the program reads what
// the user dropped and hands it to the page itself (shell/policy/dropped_files.hpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/support/handles_gtk.hpp"
#include "platform/linux/view/view_context_gtk.hpp"
#include "shell/policy/dropped_files.hpp"
#include "shell/view_parts.hpp"

namespace platform::linux_ {

class DroppedFilesGtk : public shell::ViewPart {
 public:
  /// The files left out of a drop are said in the download notices' bar.
  static shell::BackendResult<std::unique_ptr<DroppedFilesGtk>> attach(ViewContextGtk& view);
  ~DroppedFilesGtk() override;
  DroppedFilesGtk(const DroppedFilesGtk&) = delete;
  DroppedFilesGtk& operator=(const DroppedFilesGtk&) = delete;

 private:
  explicit DroppedFilesGtk(ViewContextGtk& view);

  static void on_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                               guint info, guint time, gpointer self);
  static gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static gboolean on_ask(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply,
                         gpointer self);

  ViewContextGtk& context_;
  WebKitWebView* view_;
  shell::DropHandover handover_;
  // The drag whose file addresses arrived but that has not dropped yet, or
  // that dropped before they arrived (compared, never used).
  const GdkDragContext* pending_drag_ = nullptr;
  std::vector<std::string> pending_paths_;
  const GdkDragContext* dropped_drag_ = nullptr;
  GObjectHandle<WebKitUserContentManager> content_;
  std::vector<SignalConnection> connections_;  // on the view and its content manager; last: they end first
};

}  // namespace platform::linux_
