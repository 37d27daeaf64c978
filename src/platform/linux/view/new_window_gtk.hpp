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

#include "shell/policy/action_budget.hpp"
#include "shell/backend.hpp"
#include "platform/linux/view/view_context_gtk.hpp"
#include "shell/view_parts.hpp"

namespace platform::linux_ {

class NewWindowGtk : public shell::ViewPart {
 public:
  /// Each new window takes one from the window's action budget: one action
  /// of the user's opens at most one. What the user asked for is told to
  /// the window's downloads.
  static shell::BackendResult<std::unique_ptr<NewWindowGtk>> attach(ViewContextGtk& view);
  ~NewWindowGtk();
  NewWindowGtk(const NewWindowGtk&) = delete;
  NewWindowGtk& operator=(const NewWindowGtk&) = delete;

  /// The view's decide-policy for a new-window action (a link with a
  /// target, a modified click). TRUE when it took the decision.
  gboolean decide(WebKitNavigationPolicyDecision* decision);

  /// The view's decide-policy for a navigation: a link clicked with the
  /// middle button, or with Ctrl or Shift, asks for a new window, as it
  /// does in the Windows engine; the engine would load it in place. A
  /// mailto: or tel: address is routed as a new window to it, whatever
  /// kind of navigation asked. TRUE when it took the decision.
  gboolean decide_link_click(WebKitNavigationPolicyDecision* decision);

  /// The view's "create" (window.open and what decide() left to the
  /// engine): a hidden view to follow, or nullptr.
  GtkWidget* create(WebKitNavigationAction* action);

  /// Routes `address` as a new window the user asked for from the view's
  /// top document (a context-menu choice); what the shell decided.
  shell::NewWindowDecision open_for_user(const std::string& address);

  /// Saves `address` as a download the user asked for from the view's top
  /// document (the context menu's item), told to the download hook first.
  void download_for_user(const std::string& address);
  using DownloadForUser = std::function<void(const std::string& address, const std::string& opener)>;
  void on_download_for_user(DownloadForUser hook) { download_for_user_ = std::move(hook); }

  /// Called when a request the user made is routed to the window `main`,
  /// before the window loads it, with the address and the opener's origin:
  /// what the address becomes (a download) was asked for by the user.
  using RoutedToWindow = std::function<void(const std::string& address, const std::string& opener)>;
  void on_routed_to_window(RoutedToWindow hook) { routed_to_window_ = std::move(hook); }

  /// Called for a new window refused because the user's action already
  /// opened one: the first refusal since the action, with the address.
  using Refused = std::function<void(const std::string& address)>;
  void on_refused(Refused hook) { refused_ = std::move(hook); }

  /// The origin of the view's top document as the engine reports it
  /// ("null" for none): the opener of the view's new windows.
  static std::string top_origin(WebKitWebView* view);

 private:
  /// Each new window takes one from `budget` (the window's; it outlives
  /// this): one action of the user's opens at most one.
  NewWindowGtk(WebKitWebView* view, shell::BackendHost* host, shell::ActionBudget* budget);
  struct Follower;
  static gboolean on_follower_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer follower);
  static void on_follower_close(WebKitWebView* view, gpointer follower);
  static gboolean on_follower_timeout(gpointer follower);
  /// Routes a request; `inherited`: the action was already spent on the
  /// empty window that now asks.
  shell::NewWindowDecision route(const char* uri, const std::string& opener, bool user_initiated, bool inherited);
  /// Drops `f` soon, outside the engine's callback that ended it.
  void finish(Follower* f);

  WebKitWebView* view_;
  shell::BackendHost* host_;
  shell::ActionBudget* budget_;
  Refused refused_;
  std::vector<std::unique_ptr<Follower>> followers_;
  RoutedToWindow routed_to_window_;
  DownloadForUser download_for_user_;
};

}  // namespace platform::linux_
