// What the parts of one window's view are given when they join it
// (shell/view_parts.hpp): the window, the web view, the widget stack built
// so far, the window's settings and the backend's shared services, and the
// parts that later parts use.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "config/app_config.hpp"
#include "platform/linux/support/handles_gtk.hpp"
#include "shell/backend.hpp"
#include "shell/policy/action_budget.hpp"
#include "shell/policy/permissions.hpp"

namespace platform::linux_ {

class CrashRecoveryGtk;
class Downloads;
class FindBarGtk;
class LinkNoticeGtk;
class NewWindowGtk;
class PageChannelGtk;
class PermissionsGtk;

/// What the backend shares among all its views; it outlives every view.
struct ViewServicesGtk {
  shell::BackendHost* host = nullptr;
  shell::Backend* backend = nullptr;
  Downloads* downloads = nullptr;
  PermissionsGtk* permissions = nullptr;
  LinkNoticeGtk* link_notices = nullptr;
  std::string no_sandbox_reason;  ///< empty: web content runs sandboxed
};

/// One window's view while it is built and for as long as it lives; it
/// outlives all the view's parts.
struct ViewContextGtk {
  ViewContextGtk(const config::WindowConfig& cfg, ViewServicesGtk& shared) : settings(cfg), services(shared) {}
  ViewContextGtk(const ViewContextGtk&) = delete;
  ViewContextGtk& operator=(const ViewContextGtk&) = delete;

  /// The window's configuration: which parts join, and how.
  config::WindowConfig settings;
  ViewServicesGtk& services;
  std::string label;
  GtkWidget* window = nullptr;  ///< owned by the toolkit until destroyed
  WebKitWebView* view = nullptr;  ///< owned by the window
  GObjectHandle<WebKitUserContentManager> content;
  /// The outermost widget built so far around the view; a part that wraps
  /// the view replaces it with its wrapper, and the window holds the last.
  GtkWidget* stack = nullptr;
  /// The overlay the find bar and the hovered link's address float on.
  GtkOverlay* overlay = nullptr;
  /// What the user's last key press or click in the window buys its page.
  shell::ActionBudget budget;
  /// Which frame holds the user's last action (permissions and downloads
  /// decide by it).
  shell::GestureHolder gestures;
  /// The first load waits for the window's no-sandbox bar.
  bool holds_load = false;
  /// What the view loads once the window's no-sandbox bar is up.
  std::string pending_url;

  // Parts others use, each set by the part as it joins: the parts that use
  // it join after it, so they end before it.
  PageChannelGtk* channel = nullptr;
  NewWindowGtk* new_windows = nullptr;
  CrashRecoveryGtk* crash_recovery = nullptr;
  FindBarGtk* find_bar = nullptr;
};

/// A part joined before one it needs: an error of its kind, not a crash.
inline base::Unexpected<shell::BackendError> joins_after(const char* part, const char* needed) {
  return shell::backend_error(shell::BackendError::Kind::kNotReady,
                              std::string(part) + " joins a view after " + needed);
}

}  // namespace platform::linux_
