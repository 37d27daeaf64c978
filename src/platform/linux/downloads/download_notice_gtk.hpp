// Telling the user where a download went: a desktop notification with an
// action that shows the folder, or, where no notification service runs, a
// bar at the bottom of the window with the same button.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/support/handles_gtk.hpp"

namespace platform::linux_ {

/// What happened to one download.
struct DownloadOutcome {
  bool saved = false;
  bool refused = false;  ///< not started: the page may not download on its own (see download_policy.hpp)
  std::string name;      ///< the file name, or the suggested one when nothing was saved
  std::string folder;    ///< where it was saved or would have been
  std::string from;      ///< for a refused download: the origin that started it
  std::string reason;    ///< why it failed; empty when saved
};

/// The notice's sentence, e.g. "report.pdf was saved in /home/u/Downloads".
std::string notice_sentence(const DownloadOutcome& outcome);

/// What the user reads: the sentence in Japanese, a line break, then in
/// English (notice_sentence).
std::string notice_text(const DownloadOutcome& outcome);

/// "The folder could not be opened. It is at FOLDER".
std::string folder_failure_sentence(const std::string& folder);

/// The parameters of the desktop notification's Notify call for
/// `outcome` (a floating GVariant of type "(susssasa{sv}i)"). The body is
/// markup-escaped: notification servers may read it as markup, and the
/// names in it are the page's.
GVariant* notification_parameters(const DownloadOutcome& outcome);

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
  /// The bar of the window labelled `label`, else any window's.
  Bar* bar_for(const std::string& label);
  /// Says in the window's bar that `folder` could not be opened, and where it is.
  void tell_folder_failed(const std::string& label, const std::string& folder);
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

/// Opens `folder` in the user's file manager (never a file in it); false
/// when nothing could open it.
bool show_folder(const std::string& folder);

}  // namespace platform::linux_
