#include "platform/linux/view/new_window_gtk.hpp"

#include <algorithm>

#include "platform/linux/downloads/downloads_gtk.hpp"
#include "platform/linux/support/handles_gtk.hpp"
#include "platform/linux/backend/observer_gtk.hpp"
#include "shell/policy/handler_address.hpp"

namespace platform::linux_ {
namespace {

// How long a window opened empty may wait for its opener to send it
// somewhere (a page may fetch the address first) before it is dropped:
// only as long as it may pass the user's action on.
constexpr guint kFollowMs = static_cast<guint>(shell::kActionAnswerWithin.count());

shell::Millis now_ms() { return shell::Millis(g_get_monotonic_time() / 1000); }

const char* route_name(shell::NewWindowRoute route) {
  switch (route) {
    case shell::NewWindowRoute::kMainWindow: return "main";
    case shell::NewWindowRoute::kDefaultHandler: return "default-handler";
    case shell::NewWindowRoute::kFollow: return "follow";
    case shell::NewWindowRoute::kNothing: break;
  }
  return "nothing";
}

const char* request_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  return request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
}

void drop_view(WebKitWebView* view) {
  gtk_widget_destroy(GTK_WIDGET(view));
  g_object_unref(view);
}

}  // namespace

struct NewWindowGtk::Follower {
  NewWindowGtk* owner = nullptr;
  WebKitWebView* view = nullptr;  // one reference of ours; never shown
  std::string opener_origin;
  bool user_initiated = false;
  shell::Millis opened{0};
  guint timeout = 0;
  std::vector<SignalConnection> connections;  // on the view
};

shell::BackendResult<std::unique_ptr<NewWindowGtk>> NewWindowGtk::attach(ViewContextGtk& view) {
  if (view.services.downloads == nullptr) return joins_after("new windows", "the downloads");
  std::unique_ptr<NewWindowGtk> made(new NewWindowGtk(view.view, view.services.host, &view.budget));
  Downloads* downloads = view.services.downloads;
  made->on_routed_to_window([downloads, v = view.view](const std::string& address, const std::string& opener) {
    downloads->opened_for_user(v, address, opener);
  });
  made->on_download_for_user([downloads, v = view.view](const std::string& address, const std::string& opener) {
    downloads->saving_for_user(v, address, opener);
  });
  made->on_refused([downloads, v = view.view](const std::string& address) { downloads->tell_window_refused(v, address); });
  view.new_windows = made.get();
  return made;
}

NewWindowGtk::NewWindowGtk(WebKitWebView* view, shell::BackendHost* host, shell::ActionBudget* budget)
    : view_(view), host_(host), budget_(budget) {}

shell::NewWindowDecision NewWindowGtk::route(const char* uri, const std::string& opener, bool user_initiated,
                                              bool inherited) {
  const std::string address = uri != nullptr ? uri : "";
  const shell::NewWindowRequest request{address, opener, user_initiated};
  const shell::NewWindowRoute planned = host_->new_window_route(request).route;
  // The engine's gesture outlives the click (timers, promise chains): one
  // action of the user's opens one window whatever carries the gesture.
  if (planned != shell::NewWindowRoute::kNothing && !inherited && !budget_->spend(shell::ActionUse::kNewWindow)) {
    trace::new_window_refused(address);
    if (budget_->refuse(shell::ActionUse::kNewWindow) && refused_) refused_(address);
    return {};
  }
  // Told first: the window loads the address only after this callback.
  if (user_initiated && routed_to_window_ && planned == shell::NewWindowRoute::kMainWindow) {
    routed_to_window_(address, opener);
  }
  const shell::NewWindowDecision d = host_->on_new_window(request);
  trace::new_window(route_name(d.route), address, user_initiated);
  return d;
}

NewWindowGtk::~NewWindowGtk() {
  for (auto& f : followers_) {
    f->connections.clear();
    if (f->timeout != 0) g_source_remove(f->timeout);
    drop_view(f->view);
  }
}

std::string NewWindowGtk::top_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr) return "null";
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  if (origin == nullptr) return "null";
  GCharHandle text(webkit_security_origin_to_string(origin));
  webkit_security_origin_unref(origin);
  return text ? std::string(text.get()) : std::string("null");
}

gboolean NewWindowGtk::decide(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = request_uri(action);
  // A window opened empty has nothing to route yet: the engine goes on to
  // "create", where it is followed.
  if (shell::is_empty_window_address(uri != nullptr ? uri : "")) return FALSE;
  route(uri, top_origin(view_), webkit_navigation_action_is_user_gesture(action) != FALSE, false);
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

gboolean NewWindowGtk::decide_link_click(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  if (const char* uri = request_uri(action); uri != nullptr && shell::is_handler_address(uri)) {
    // No view shows a mail or phone address (the engine would fail the load
    // and leave the user with nothing): it goes where a new window to it
    // goes, and the page stays.
    route(uri, top_origin(view_), webkit_navigation_action_is_user_gesture(action) != FALSE, false);
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
  }
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return FALSE;
  const guint button = webkit_navigation_action_get_mouse_button(action);
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  const bool new_window = button == 2 || (button == 1 && (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0);
  if (!new_window) return FALSE;
  route(request_uri(action), top_origin(view_), webkit_navigation_action_is_user_gesture(action) != FALSE, false);
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

shell::NewWindowDecision NewWindowGtk::open_for_user(const std::string& address) {
  return route(address.c_str(), top_origin(view_), true, false);
}

void NewWindowGtk::download_for_user(const std::string& address) {
  if (download_for_user_) download_for_user_(address, top_origin(view_));
  GObjectHandle<WebKitDownload> download(webkit_web_view_download_uri(view_, address.c_str()));
}

GtkWidget* NewWindowGtk::create(WebKitNavigationAction* action) {
  const std::string opener = top_origin(view_);
  const bool user = webkit_navigation_action_is_user_gesture(action) != FALSE;
  if (route(request_uri(action), opener, user, false).route != shell::NewWindowRoute::kFollow) {
    return nullptr;
  }

  auto f = std::make_unique<Follower>();
  f->owner = this;
  f->view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_related_view(view_)));
  f->opener_origin = opener;
  f->user_initiated = user;
  f->opened = now_ms();
  Follower* raw = f.get();
  f->connections.emplace_back(f->view, "decide-policy", G_CALLBACK(&NewWindowGtk::on_follower_policy), raw);
  f->connections.emplace_back(f->view, "close", G_CALLBACK(&NewWindowGtk::on_follower_close), raw);
  f->timeout = g_timeout_add(kFollowMs, &NewWindowGtk::on_follower_timeout, raw);
  followers_.push_back(std::move(f));
  return GTK_WIDGET(raw->view);
}

gboolean NewWindowGtk::on_follower_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer data) {
  auto* f = static_cast<Follower*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_ignore(decision);  // it shows nothing and saves nothing
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = request_uri(action);
  if (shell::is_empty_window_address(uri != nullptr ? uri : "")) return FALSE;
  // Routed as the request that opened it, whose action it spent: the
  // gesture was the user's then, if the script sends the window on soon.
  const bool inherits = f->user_initiated && shell::empty_window_inherits(f->opened, now_ms());
  f->owner->route(uri, f->opener_origin, inherits, true);
  webkit_policy_decision_ignore(decision);
  f->owner->finish(f);
  return TRUE;
}

void NewWindowGtk::on_follower_close(WebKitWebView*, gpointer data) {
  auto* f = static_cast<Follower*>(data);
  f->owner->finish(f);
}

gboolean NewWindowGtk::on_follower_timeout(gpointer data) {
  auto* f = static_cast<Follower*>(data);
  f->timeout = 0;
  f->owner->finish(f);
  return G_SOURCE_REMOVE;
}

void NewWindowGtk::finish(Follower* f) {
  f->connections.clear();
  if (f->timeout != 0) g_source_remove(f->timeout);
  // The view goes once the engine's callback has returned.
  g_idle_add(
      [](gpointer view) -> gboolean {
        drop_view(static_cast<WebKitWebView*>(view));
        return G_SOURCE_REMOVE;
      },
      f->view);
  followers_.erase(std::remove_if(followers_.begin(), followers_.end(), [f](const auto& p) { return p.get() == f; }),
                   followers_.end());
}

}  // namespace platform::linux_
