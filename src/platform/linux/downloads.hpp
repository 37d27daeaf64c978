// Downloads: the engine saves what the user downloads into the Downloads
// folder, under a safe name of the program's choosing that never replaces
// an existing file, and the user is told where it went.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/linux/download_notice.hpp"

namespace platform::linux_ {

class Downloads {
 public:
  Downloads() = default;
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  /// Takes every download that starts in `context` (attachments, types the
  /// view cannot show, <a download>, blob: and data: addresses). A failed
  /// download leaves no file; nothing downloaded is ever opened or run.
  void attach(WebKitWebContext* context);

  /// `view` inside the widget that shows this window's download notices;
  /// the window holds the returned widget instead of the view.
  GtkWidget* wrap_view(WebKitWebView* view, const std::string& label) { return notices_.wrap(view, label); }

 private:
  struct Job;
  static void on_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer job);
  static void on_failed(WebKitDownload* download, GError* error, gpointer job);
  static void on_finished(WebKitDownload* download, gpointer job);

  DownloadNotices notices_;
};

}  // namespace platform::linux_
