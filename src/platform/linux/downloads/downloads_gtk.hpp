// Downloads: the engine saves what the user downloads into a private
// staging folder (download_staging_posix.hpp); the finished file moves into the
// Downloads folder under a safe name of the program's choosing that never
// replaces or follows anything there, and the user is told where it went.
// Which downloads a page may start on its own is the core's rule
// (shell/policy/download_policy.hpp), fed with what the engine reports.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/downloads/download_notice_gtk.hpp"
#include "shell/policy/download_policy.hpp"
#include "shell/policy/permissions.hpp"
#include "platform/linux/view/view_context_gtk.hpp"
#include "shell/view_parts.hpp"

namespace platform::linux_ {

class Downloads {
 public:
  /// A window's share, joining its view: the view inside its
  /// download notices (wrap_view), innermost in the widget stack. What it
  /// keeps lives with the view.
  class ForView : public shell::ViewPart {
   public:
    static shell::BackendResult<std::unique_ptr<ForView>> attach(ViewContextGtk& view);
  };

  Downloads();
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  /// Takes every download that starts in `context` (attachments, types the
  /// view cannot show, <a download>, blob: and data: addresses), after
  /// removing the staging folders an earlier run left behind. A failed or
  /// refused download leaves no file; nothing downloaded is ever opened or
  /// run.
  void attach(WebKitWebContext* context);

  /// `view` inside the widget that shows this window's download notices;
  /// the window holds the returned widget instead of the view. Also watches
  /// the view's navigations (whether a user gesture started them) and the
  /// user's keys and clicks in it. Each download takes one from `budget`
  /// (the window's; it outlives the view); `gestures` (the window's too)
  /// tells which frame holds the user's action.
  GtkWidget* wrap_view(WebKitWebView* view, const std::string& label, shell::ActionBudget& budget,
                       const shell::GestureHolder& gestures);

  /// Says in `view`'s window that a new window was refused, in Japanese
  /// and English.
  void tell_window_refused(WebKitWebView* view, const std::string& address);

  /// Says `japanese` and `english` in `view`'s window, in the notice bar.
  void say(WebKitWebView* view, const std::string& japanese, const std::string& english) {
    notices_.say(view, japanese, english);
  }

  /// A navigation in `view` to `address` that may have been a download
  /// failed before the engine could tell (see LoadRecovery::keeps_page()):
  /// told like a download that failed before it had a name.
  void tell_failed(WebKitWebView* view, const std::string& address, const std::string& reason);

  /// The program is about to load `address` again in `view` after it
  /// failed: a download that load becomes counts as started by whoever
  /// started the navigation that failed (the user's click), not as one the
  /// page started on its own.
  void retrying(WebKitWebView* view, const std::string& address);

  /// The user asked for `address` in a new window and the window itself
  /// loads it: a download it becomes was started by the user, from the
  /// page of `opener`.
  void opened_for_user(WebKitWebView* view, const std::string& address, const std::string& opener);

  /// The user asked to save `address` (the context menu's item), from the
  /// page of `opener`: the download about to start is the user's.
  void saving_for_user(WebKitWebView* view, const std::string& address, const std::string& opener);

 private:
  struct Job;
  struct ViewState;
  ViewState* state_of(WebKitWebView* view);
  static void on_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer job);
  static void on_received(WebKitDownload* download, guint64 length, gpointer job);
  /// Makes the staging folder and points the engine there.
  static void place(WebKitDownload* download, Job* job);
  static void on_failed(WebKitDownload* download, GError* error, gpointer job);
  static void on_finished(WebKitDownload* download, gpointer job);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer state);

  DownloadNotices notices_;
  std::vector<std::unique_ptr<ViewState>> views_;
};

}  // namespace platform::linux_
