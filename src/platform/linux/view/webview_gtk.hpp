// The web view's own handlers: the user's keys and clicks counted for the
// window's action budget, its loads told to the host, the navigations it
// refuses, and new-window requests handed to the view's new windows.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "platform/linux/support/handles_gtk.hpp"
#include "platform/linux/view/view_context_gtk.hpp"
#include "shell/backend.hpp"
#include "shell/view_parts.hpp"

namespace platform::linux_ {

class WebViewGtk : public shell::ViewPart {
 public:
  /// Joins after the view's new windows, and after the downloads, whose
  /// decide-policy must see each decision before this one takes it.
  static shell::BackendResult<std::unique_ptr<WebViewGtk>> attach(ViewContextGtk& view);

  /// Spell checking in the user's languages, for every view of `context`.
  static void enable_spell_checking(WebKitWebContext* context);

 private:
  explicit WebViewGtk(ViewContextGtk& view) : view_(view) {}

  static gboolean on_user_input(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                                 gpointer window);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);

  ViewContextGtk& view_;
  std::vector<SignalConnection> connections_;  // on the view
};

}  // namespace platform::linux_
