// New-window requests of one window's pages. No window is ever opened: the
// shell routes each request (shell/policy/new_window_routing.hpp) and the address
// loads in the window `main` or opens with the default handler. A window a
// script opens empty is a hidden web view that is never shown; its first
// real navigation is routed the same way, then it goes.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/backend.hpp"

namespace platform::linux_ {

class NewWindowGtk {
 public:
  NewWindowGtk(WebKitWebView* view, shell::BackendHost* host);
  ~NewWindowGtk();
  NewWindowGtk(const NewWindowGtk&) = delete;
  NewWindowGtk& operator=(const NewWindowGtk&) = delete;

  /// The view's decide-policy for a new-window action (a link with a
  /// target, a modified click). TRUE when it took the decision.
  gboolean decide(WebKitNavigationPolicyDecision* decision);

  /// The view's decide-policy for a navigation: a link clicked with the
  /// middle button, or with Ctrl or Shift, asks for a new window, as it
  /// does in the Windows engine; the engine would load it in place. TRUE
  /// when it took the decision.
  gboolean decide_link_click(WebKitNavigationPolicyDecision* decision);

  /// The view's "create" (window.open and what decide() left to the
  /// engine): a hidden view to follow, or nullptr.
  GtkWidget* create(WebKitNavigationAction* action);

  /// Routes `address` as a new window the user asked for from the view's
  /// top document (a context-menu choice); what the shell decided.
  shell::NewWindowDecision open_for_user(const std::string& address);

  /// Called when a request the user made is routed to the window `main`,
  /// before the window loads it, with the address and the opener's origin:
  /// what the address becomes (a download) was asked for by the user.
  using RoutedToWindow = std::function<void(const std::string& address, const std::string& opener)>;
  void on_routed_to_window(RoutedToWindow hook) { routed_to_window_ = std::move(hook); }

  /// The origin of the view's top document as the engine reports it
  /// ("null" for none): the opener of the view's new windows.
  static std::string top_origin(WebKitWebView* view);

 private:
  struct Follower;
  static gboolean on_follower_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer follower);
  static void on_follower_close(WebKitWebView* view, gpointer follower);
  static gboolean on_follower_timeout(gpointer follower);
  /// Drops `f` soon, outside the engine's callback that ended it.
  void finish(Follower* f);

  WebKitWebView* view_;
  shell::BackendHost* host_;
  std::vector<std::unique_ptr<Follower>> followers_;
  RoutedToWindow routed_to_window_;
};

}  // namespace platform::linux_
