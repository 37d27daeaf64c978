// Files dropped on the window from another program reach the page as File
// objects. The engine here (WebKitGTK 2.50, since its fix for
// CVE-2025-13947) gives a drop no file access on this port, so the page's
// drop event would carry only the files' addresses: the program reads what
// the user dropped and hands it to the page itself (shell/policy/dropped_files.hpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/linux/support/handles_gtk.hpp"
#include "shell/policy/dropped_files.hpp"

namespace platform::linux_ {

class DroppedFilesGtk {
 public:
  /// Says in the window, in Japanese and English, that a dropped file was
  /// left out.
  using Say = std::function<void(const std::string& japanese, const std::string& english)>;

  explicit DroppedFilesGtk(WebKitWebView* view);
  ~DroppedFilesGtk();
  DroppedFilesGtk(const DroppedFilesGtk&) = delete;
  DroppedFilesGtk& operator=(const DroppedFilesGtk&) = delete;

  void on_left_out(Say say) { say_ = std::move(say); }

 private:
  static void on_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                               guint info, guint time, gpointer self);
  static gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static gboolean on_ask(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply,
                         gpointer self);

  WebKitWebView* view_;
  Say say_;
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
