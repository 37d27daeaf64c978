// The engine's permission requests and permission queries, answered by the
// program's rule and the answers kept in the profile; the user is asked in
// a bar of the window (see permission_prompt_gtk.hpp). Also turns on what
// the asked-for features need (media streams, WebRTC) and puts granted
// notifications on the desktop, a click on one raising the window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/support/handles_gtk.hpp"
#include "shell/backend.hpp"
#include "platform/linux/permissions/notification_flood_gtk.hpp"
#include "shell/policy/permissions.hpp"
#include "platform/linux/view/view_context_gtk.hpp"
#include "shell/view_parts.hpp"

namespace platform::linux_ {

class PermissionsGtk {
 public:
  /// A window's share, joining its view: the stack so far under the
  /// window's prompt bar (wrap_view). What it keeps lives with the view.
  class ForView : public shell::ViewPart {
   public:
    static shell::BackendResult<std::unique_ptr<ForView>> attach(ViewContextGtk& view);
  };

  /// `data_folder` empty: a private profile, whose answers last for the run.
  PermissionsGtk(shell::BackendHost* host, WebKitWebContext* context, const std::string& data_folder);
  ~PermissionsGtk();
  PermissionsGtk(const PermissionsGtk&) = delete;
  PermissionsGtk& operator=(const PermissionsGtk&) = delete;

  /// The settings a window's view needs for the features pages may ask for.
  static void configure(WebKitSettings* settings);

  /// Takes `view`'s requests and queries; returns `child` under the
  /// window's prompt bar, for the window to hold instead. Tells `gestures`
  /// (the window's; it outlives the view) where each of the user's inputs
  /// lands and which frame a message passes it to.
  GtkWidget* wrap_view(WebKitWebView* view, const std::string& label, shell::GestureHolder& gestures,
                       GtkWidget* child);

 private:
  struct View;
  struct Request;
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer view_state);
  static gboolean on_query(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer view_state);
  static gboolean on_show_notification(WebKitWebView* view, WebKitNotification* notification, gpointer view_state);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer view_state);
  static void on_initialize_notifications(WebKitWebContext* context, gpointer self);
  static gboolean on_input(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer view_state);
  static void forget_view(gpointer view_state);

  shell::PermissionVerdict decide(const shell::PermissionAsk& ask) const;
  void answered(View& v, const shell::PermissionAsk& ask, std::optional<shell::PermissionAnswer> answer);

  shell::BackendHost* host_;
  WebKitWebContext* context_;
  shell::Permissions permissions_;
  NotificationFloodGtk flood_;
  std::vector<View*> views_;  // alive views; each removes itself when its view goes
  SignalConnection initialize_;
};

}  // namespace platform::linux_
