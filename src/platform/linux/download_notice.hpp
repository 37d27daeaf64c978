// Telling the user where a download went: a desktop notification with an
// action that shows the folder, or, where no notification service runs, a
// bar at the bottom of the window with the same button.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/glib_handles.hpp"

namespace platform::linux_ {

/// What happened to one download.
struct DownloadOutcome {
  bool saved = false;
  std::string name;    ///< the file name, or the suggested one when nothing was saved
  std::string folder;  ///< where it was saved or would have been
  std::string reason;  ///< why it failed; empty when saved
};

class DownloadNotices {
 public:
  DownloadNotices();
  ~DownloadNotices();
  DownloadNotices(const DownloadNotices&) = delete;
  DownloadNotices& operator=(const DownloadNotices&) = delete;

  /// `view` inside an overlay that can carry the window's notice bar; the
  /// window holds the returned widget instead of the view.
  GtkWidget* wrap(WebKitWebView* view, const std::string& label);

  /// Tells the user about `outcome` of a download started in `view`.
  void tell(WebKitWebView* view, const DownloadOutcome& outcome);

 private:
  struct Bar;
  struct PendingNotification;
  Bar* bar_of(WebKitWebView* view);
  void show_in_window(const std::string& label, const DownloadOutcome& outcome);
  bool notify_desktop(const std::string& label, const DownloadOutcome& outcome);
  static void on_notify_reply(GObject* source, GAsyncResult* result, gpointer pending);
  static void on_action(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                        gpointer self);

  std::vector<std::unique_ptr<Bar>> bars_;
  GObjectHandle<GDBusConnection> bus_;
  bool bus_tried_ = false;
  guint action_subscription_ = 0;
  std::vector<std::pair<guint32, std::string>> shown_;  // notification id -> folder
};

/// Opens `folder` in the user's file manager (never a file in it).
void show_folder(const std::string& folder);

}  // namespace platform::linux_
