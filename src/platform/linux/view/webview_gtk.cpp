#include "platform/linux/view/webview_gtk.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/backend/observer_gtk.hpp"
#include "platform/linux/browser/spelling_languages.hpp"
#include "platform/linux/view/navigation_policy_gtk.hpp"
#include "platform/linux/view/new_window_gtk.hpp"

namespace platform::linux_ {
namespace {

using Window = ViewContextGtk;  // what the trace lines name

void trace_load(const ViewContextGtk& w, const char* what, WebKitWebView* view) {
  if (!trace::listening()) return;
  const char* uri = webkit_web_view_get_uri(view);
  const std::string_view address = uri != nullptr ? uri : "";
  if (std::strcmp(what, "commit") == 0) {
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
    GListHandle back(webkit_back_forward_list_get_back_list(list));
    trace::commit(w.label, address, g_list_length(back.get()));
  } else if (std::strcmp(what, "started") == 0) {
    trace::started(w.label, address);
  } else {
    trace::finished(w.label, address);
  }
}

}  // namespace

shell::BackendResult<std::unique_ptr<WebViewGtk>> WebViewGtk::attach(ViewContextGtk& view) {
  if (view.new_windows == nullptr) return joins_after("the view's own handlers", "the new windows");
  std::unique_ptr<WebViewGtk> made(new WebViewGtk(view));
  WebViewGtk* self = made.get();
  // Heard before the engine's own handlers: the action is counted before
  // the page hears of it.
  self->connections_.emplace_back(view.view, "button-press-event", G_CALLBACK(&WebViewGtk::on_user_input), self);
  self->connections_.emplace_back(view.view, "key-press-event", G_CALLBACK(&WebViewGtk::on_user_input), self);
  self->connections_.emplace_back(view.view, "load-changed", G_CALLBACK(&WebViewGtk::on_load_changed), self);
  self->connections_.emplace_back(view.view, "load-failed", G_CALLBACK(&WebViewGtk::on_load_failed), &view);
  self->connections_.emplace_back(view.view, "decide-policy", G_CALLBACK(&WebViewGtk::on_decide_policy), self);
  self->connections_.emplace_back(view.view, "create", G_CALLBACK(&WebViewGtk::on_create), self);
  return made;
}

gboolean WebViewGtk::on_user_input(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<WebViewGtk*>(self)->view_.budget.on_user_action();
  trace::user_action();
  return FALSE;
}

void WebViewGtk::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  ViewContextGtk& w = static_cast<WebViewGtk*>(self)->view_;
  if (event == WEBKIT_LOAD_COMMITTED) {
    // The new document is in place: registrations of the old one go. The
    // engine reports the commit before the new document runs any script, on
    // the same channel as its calls, so its own registrations come after.
    if (w.services.host != nullptr) w.services.host->on_document_reset(w.label);
    trace_load(w, "commit", view);
  } else if (event == WEBKIT_LOAD_STARTED) {
    trace_load(w, "started", view);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    trace_load(w, "finished", view);
  }
}

gboolean WebViewGtk::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer window) {
  trace::failed(static_cast<Window*>(window)->label, uri != nullptr ? uri : "");
  return FALSE;  // the message page or the program's own error page (engine_error_page_gtk.hpp)
}

gboolean WebViewGtk::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer self) {
  NewWindowGtk& new_windows = *static_cast<WebViewGtk*>(self)->view_.new_windows;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && is_blocked_navigation(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return new_windows.decide_link_click(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // The program has one window: the shell routes the request instead.
      return new_windows.decide(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // What the view cannot show is saved (see downloads_gtk.hpp); for the
      // rest the engine's own handler saves attachments and shows the others.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_download(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* WebViewGtk::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  return static_cast<WebViewGtk*>(self)->view_.new_windows->create(action);
}

void WebViewGtk::enable_spell_checking(WebKitWebContext* context) {
  std::vector<std::string> names;
  for (const gchar* const* n = g_get_language_names(); n != nullptr && *n != nullptr; ++n) names.emplace_back(*n);
  const std::vector<std::string> languages = spelling_languages(names);
  std::vector<const gchar*> list;
  for (const std::string& l : languages) list.push_back(l.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace platform::linux_
