#include "platform/linux/view/new_window_gtk.hpp"

#include <algorithm>

#include "platform/linux/support/handles_gtk.hpp"
#include "platform/linux/backend/observer_gtk.hpp"

namespace platform::linux_ {
namespace {

// How long a window opened empty may wait for its opener to send it
// somewhere (a page may fetch the address first) before it is dropped.
constexpr guint kFollowSeconds = 60;

const char* route_name(shell::NewWindowRoute route) {
  switch (route) {
    case shell::NewWindowRoute::kMainWindow: return "main";
    case shell::NewWindowRoute::kDefaultHandler: return "default-handler";
    case shell::NewWindowRoute::kFollow: return "follow";
    case shell::NewWindowRoute::kNothing: break;
  }
  return "nothing";
}

shell::NewWindowDecision route(shell::BackendHost* host, const char* uri, const std::string& opener,
                               bool user_initiated, const NewWindowGtk::RoutedToWindow& routed_to_window) {
  const std::string address = uri != nullptr ? uri : "";
  // Told first: the window loads the address only after this callback.
  if (user_initiated && routed_to_window &&
      host->new_window_route({address, opener, user_initiated}).route == shell::NewWindowRoute::kMainWindow) {
    routed_to_window(address, opener);
  }
  const shell::NewWindowDecision d = host->on_new_window({address, opener, user_initiated});
  tell_observer(std::string("new-window ") + route_name(d.route) + " " + address + " user=" +
             (user_initiated ? "1" : "0"));
  return d;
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
  guint timeout = 0;
};

NewWindowGtk::NewWindowGtk(WebKitWebView* view, shell::BackendHost* host) : view_(view), host_(host) {}

NewWindowGtk::~NewWindowGtk() {
  for (auto& f : followers_) {
    g_signal_handlers_disconnect_by_data(f->view, f.get());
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
  route(host_, uri, top_origin(view_), webkit_navigation_action_is_user_gesture(action) != FALSE, routed_to_window_);
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

gboolean NewWindowGtk::decide_link_click(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return FALSE;
  const guint button = webkit_navigation_action_get_mouse_button(action);
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  const bool new_window = button == 2 || (button == 1 && (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0);
  if (!new_window) return FALSE;
  route(host_, request_uri(action), top_origin(view_), webkit_navigation_action_is_user_gesture(action) != FALSE,
        routed_to_window_);
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

shell::NewWindowDecision NewWindowGtk::open_for_user(const std::string& address) {
  return route(host_, address.c_str(), top_origin(view_), true, routed_to_window_);
}

GtkWidget* NewWindowGtk::create(WebKitNavigationAction* action) {
  const std::string opener = top_origin(view_);
  const bool user = webkit_navigation_action_is_user_gesture(action) != FALSE;
  if (route(host_, request_uri(action), opener, user, routed_to_window_).route != shell::NewWindowRoute::kFollow) {
    return nullptr;
  }

  auto f = std::make_unique<Follower>();
  f->owner = this;
  f->view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_related_view(view_)));
  f->opener_origin = opener;
  f->user_initiated = user;
  Follower* raw = f.get();
  g_signal_connect(f->view, "decide-policy", G_CALLBACK(&NewWindowGtk::on_follower_policy), raw);
  g_signal_connect(f->view, "close", G_CALLBACK(&NewWindowGtk::on_follower_close), raw);
  f->timeout = g_timeout_add_seconds(kFollowSeconds, &NewWindowGtk::on_follower_timeout, raw);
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
  // Routed as the request that opened it: the gesture was the user's then,
  // whenever the script sends the window on.
  route(f->owner->host_, uri, f->opener_origin, f->user_initiated, f->owner->routed_to_window_);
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
  g_signal_handlers_disconnect_by_data(f->view, f);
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
