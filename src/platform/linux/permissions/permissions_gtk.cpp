#include "platform/linux/permissions/permissions_gtk.hpp"

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "platform/linux/window/focus_compat_gtk.hpp"
#include "platform/linux/support/handles_gtk.hpp"
#include "platform/linux/page/page_channel_rules.hpp"
#include "platform/linux/permissions/permission_file_posix.hpp"
#include "platform/linux/permissions/permission_prompt_gtk.hpp"
#include "platform/linux/backend/observer_gtk.hpp"
#include "platform/linux/support/handles_webkit.hpp"
#include "url/url.hpp"
#include "shell/diagnostics.hpp"

namespace platform::linux_ {

using shell::PermissionAnswer;
using shell::PermissionKind;
using shell::PermissionVerdict;

struct PermissionsGtk::View {
  PermissionsGtk* owner;
  WebKitWebView* view;
  std::string label;
  PermissionPromptGtk prompt;
  /// The frame the user last clicked or typed in, and a frame of another
  /// origin that got a message since, as each frame's isolated world tells
  /// (the window's: its downloads go by it too).
  shell::GestureHolder& gestures;
  GObjectHandle<WebKitUserContentManager> content;  // where that is heard
  std::vector<SignalConnection> connections;  // on the view and its content manager

  View(PermissionsGtk* o, WebKitWebView* v, std::string l, shell::GestureHolder& g)
      : owner(o), view(v), label(l), prompt(std::move(l)), gestures(g) {}
};

namespace {

constexpr const char* kViewKey = "harumona-permissions";
constexpr const char* kInputHandler = "harumonaInput";

// In every frame, in the page channel's isolated world (the page cannot
// reach it, and a frame of another origin only reports its own origin):
// the frame's origin at each input of the user's. Registered at document
// start, so it hears an input before any listener of the page.
constexpr const char* kInputScript = R"js((function () {
  var handler = window.webkit.messageHandlers.harumonaInput;
  var origin = self.origin;
  function heard(e) { if (e.isTrusted) handler.postMessage(origin).catch(function () {}); }
  ['pointerdown', 'mousedown', 'keydown', 'touchstart'].forEach(function (type) {
    window.addEventListener(type, heard, { capture: true, passive: true });
  });
  // A message to a frame carries the sender's user gesture with it.
  if (window !== window.top) {
    window.addEventListener('message', function () {
      handler.postMessage('message ' + origin).catch(function () {});
    }, { capture: true, passive: true });
  }
})();)js";

// The engine tells the top document's address, not which frame asked; a
// frame of another origin is held back by the engine's permissions policy
// (microphone, camera, geolocation and clipboard reading are the top
// origin's own unless the page delegates them).
std::string top_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr) return "null";
  auto parsed = url::Url::parse(uri);
  return parsed ? parsed->origin().serialize() : "null";
}

std::string kinds_text(const std::vector<PermissionKind>& kinds) {
  std::string out;
  for (PermissionKind k : kinds) {
    if (!out.empty()) out += '+';
    out += shell::permission_kind_name(k);
  }
  return out;
}

// The kinds one engine request asks for; empty for requests this program
// does not decide (the engine's default answers those).
std::vector<PermissionKind> kinds_of(WebKitPermissionRequest* request, bool& refuse) {
  refuse = false;
  std::vector<PermissionKind> kinds;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Sharing the screen is nothing the program offers pages.
    if (webkit_user_media_permission_is_for_display_device(media)) refuse = true;
    if (webkit_user_media_permission_is_for_audio_device(media)) kinds.push_back(PermissionKind::kMicrophone);
    if (webkit_user_media_permission_is_for_video_device(media)) kinds.push_back(PermissionKind::kCamera);
    if (kinds.empty()) refuse = true;
  } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    kinds.push_back(PermissionKind::kGeolocation);
  } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    kinds.push_back(PermissionKind::kNotifications);
  } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    kinds.push_back(PermissionKind::kClipboardRead);
  }
  return kinds;
}

const char* verdict_word(PermissionVerdict v) {
  switch (v) {
    case PermissionVerdict::kGrant:
      return "grant";
    case PermissionVerdict::kRefuse:
      return "refuse";
    case PermissionVerdict::kPrompt:
      break;
  }
  return "prompt";
}

using RequestRef = std::shared_ptr<WebKitPermissionRequest>;

RequestRef hold(WebKitPermissionRequest* request) {
  g_object_ref(request);
  return RequestRef(request, [](WebKitPermissionRequest* r) { g_object_unref(r); });
}

void on_notification_clicked(WebKitNotification*, gpointer view) {
  trace::notification_clicked();
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(top)) present_window(GTK_WINDOW(top));
}

GList* security_origins(const std::vector<std::string>& origins) {
  GList* list = nullptr;
  for (const auto& o : origins) {
    if (WebKitSecurityOrigin* so = webkit_security_origin_new_for_uri(o.c_str())) list = g_list_prepend(list, so);
  }
  return list;
}

void free_security_origins(GList* list) {
  g_list_free_full(list, [](gpointer o) { webkit_security_origin_unref(static_cast<WebKitSecurityOrigin*>(o)); });
}

std::unique_ptr<shell::PermissionFile> answers_file(const std::string& data_folder) {
  if (data_folder.empty()) return nullptr;
  return std::make_unique<PermissionFilePosix>(data_folder, shell::kPermissionFileName);
}

}  // namespace

PermissionsGtk::PermissionsGtk(shell::BackendHost* host, WebKitWebContext* context, const std::string& data_folder)
    : host_(host), context_(context), permissions_(answers_file(data_folder)) {
  if (const auto& error = permissions_.read_error()) {
    shell::warn("the kept permission answers cannot be read (" + *error + "); pages are asked again");
  }
  initialize_ = SignalConnection(context_, "initialize-notification-permissions",
                                 G_CALLBACK(&PermissionsGtk::on_initialize_notifications), this);
}

PermissionsGtk::~PermissionsGtk() {
  for (View* v : views_) {
    v->connections.clear();
    v->owner = nullptr;
  }
}

void PermissionsGtk::configure(WebKitSettings* settings) {
  // Voice input, the camera and calls: the engine has them off by default.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_mediasource(settings, TRUE);
  // Reading the clipboard goes through a permission request, not around it.
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
}

GtkWidget* PermissionsGtk::wrap_view(WebKitWebView* view, const std::string& label, shell::GestureHolder& gestures,
                                     GtkWidget* child) {
  auto* v = new View(this, view, label, gestures);
  views_.push_back(v);
  g_object_set_data_full(G_OBJECT(view), kViewKey, v, &PermissionsGtk::forget_view);
  v->connections.emplace_back(view, "permission-request", G_CALLBACK(&PermissionsGtk::on_permission_request), v);
  v->connections.emplace_back(view, "query-permission-state", G_CALLBACK(&PermissionsGtk::on_query), v);
  v->connections.emplace_back(view, "show-notification", G_CALLBACK(&PermissionsGtk::on_show_notification), v);
  v->connections.emplace_back(view, "load-changed", G_CALLBACK(&PermissionsGtk::on_load_changed), v);

  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  v->content.reset(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content)));
  const std::string world(kChannelWorld);
  v->connections.emplace_back(content, (std::string("script-message-with-reply-received::") + kInputHandler).c_str(),
                              G_CALLBACK(&PermissionsGtk::on_input), v);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kInputHandler, world.c_str());
  UserScriptHandle script(webkit_user_script_new_for_world(kInputScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                           world.c_str(), nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
  return v->prompt.wrap(child);
}

gboolean PermissionsGtk::on_input(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) {
  auto* v = static_cast<View*>(data);
  if (jsc_value_is_string(value)) {
    GCharHandle text(jsc_value_to_string(value));
    std::string_view said = text ? text.get() : "null";
    const shell::Millis now(g_get_monotonic_time() / 1000);
    constexpr std::string_view kMessage = "message ";
    if (said.rfind(kMessage, 0) == 0) {
      v->gestures.on_message(std::string(said.substr(kMessage.size())), now);
    } else {
      v->gestures.on_input(std::string(said), now);
    }
  }
  GObjectHandle<JSCValue> none(jsc_value_new_undefined(jsc_value_get_context(value)));
  webkit_script_message_reply_return_value(reply, none.get());
  return TRUE;
}

void PermissionsGtk::forget_view(gpointer data) {
  auto* v = static_cast<View*>(data);
  if (v->owner != nullptr) std::erase(v->owner->views_, v);
  delete v;  // its connections end with it  // open prompts end unanswered: their requests are denied
}

shell::PermissionVerdict PermissionsGtk::decide(const shell::PermissionAsk& ask) const {
  return permissions_.decide(ask, [host = host_](const url::Origin& origin) {
    return host != nullptr && host->admits_origin(origin.serialize());
  });
}

gboolean PermissionsGtk::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto* v = static_cast<View*>(data);
  if (v->owner == nullptr) return FALSE;
  bool refuse = false;
  std::vector<PermissionKind> kinds = kinds_of(request, refuse);
  if (kinds.empty() && !refuse) return FALSE;

  // Only reading the clipboard needs the user's input in the frame that
  // asks, and the engine does not hold back frames of other origins there:
  // the frame the user last used is the one asking. Whatever the kind, a
  // frame of another origin the page passed the gesture to is the one
  // asking, and is refused.
  const bool clipboard = WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request);
  const std::string top = top_origin(view);
  shell::PermissionAsk ask{std::move(kinds),
                           v->gestures.requesting_origin(top, clipboard, shell::Millis(g_get_monotonic_time() / 1000)),
                           top};
  const PermissionVerdict verdict =
      refuse ? PermissionVerdict::kRefuse
             : v->owner->decide(ask);
  std::string what = kinds_text(ask.kinds) + " " + ask.top_origin;
  if (ask.requesting_origin != ask.top_origin) what += " from " + ask.requesting_origin;
  if (trace::listening()) {
    trace::permission_request(v->label, kinds_text(ask.kinds), ask.top_origin, ask.requesting_origin,
                              verdict_word(verdict));
  }
  switch (verdict) {
    case PermissionVerdict::kGrant:
      webkit_permission_request_allow(request);
      return TRUE;
    case PermissionVerdict::kRefuse:
      webkit_permission_request_deny(request);
      return TRUE;
    case PermissionVerdict::kPrompt:
      break;
  }
  RequestRef held = hold(request);
  shell::PromptText text = shell::permission_prompt_text(ask.top_origin, ask.kinds);
  v->prompt.ask(std::move(text), what, [v, ask, held](std::optional<PermissionAnswer> answer) {
    if (v->owner != nullptr) v->owner->answered(*v, ask, answer);
    if (answer == PermissionAnswer::kAllow) {
      webkit_permission_request_allow(held.get());
    } else {
      webkit_permission_request_deny(held.get());
    }
  });
  return TRUE;
}

void PermissionsGtk::answered(View& v, const shell::PermissionAsk& ask, std::optional<PermissionAnswer> answer) {
  if (trace::listening()) {
    trace::permission_answer(v.label, kinds_text(ask.kinds), ask.top_origin,
                             !answer ? "none" : *answer == PermissionAnswer::kAllow ? "allow" : "block");
  }
  if (!answer) return;  // the page left: nothing to keep, the request is denied
  if (auto kept = permissions_.record(ask, *answer); !kept) {
    shell::warn("the permission answer is kept for this run only (" + kept.error() + ")");
  }
}

gboolean PermissionsGtk::on_query(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer data) {
  auto* v = static_cast<View*>(data);
  if (v->owner == nullptr) return FALSE;
  const char* name = webkit_permission_state_query_get_name(query);
  const auto kind = shell::parse_permission_kind(name != nullptr ? name : "");
  if (!kind) return FALSE;
  std::string asking = "null";
  if (WebKitSecurityOrigin* so = webkit_permission_state_query_get_security_origin(query)) {
    GCharHandle text(webkit_security_origin_to_string(so));
    if (text) asking = text.get();
  }
  const shell::PermissionAsk ask{{*kind}, asking, top_origin(view)};
  const PermissionVerdict verdict =
      v->owner->decide(ask);
  trace::permission_query(v->label, name, asking, verdict_word(verdict));
  webkit_permission_state_query_finish(query, verdict == PermissionVerdict::kGrant    ? WEBKIT_PERMISSION_STATE_GRANTED
                                              : verdict == PermissionVerdict::kRefuse ? WEBKIT_PERMISSION_STATE_DENIED
                                                                                      : WEBKIT_PERMISSION_STATE_PROMPT);
  return TRUE;
}

gboolean PermissionsGtk::on_show_notification(WebKitWebView* view, WebKitNotification* notification, gpointer data) {
  auto* v = static_cast<View*>(data);
  const char* title = webkit_notification_get_title(notification);
  const shell::PermissionAsk ask{{PermissionKind::kNotifications}, top_origin(view), top_origin(view)};
  // Only for a page the rule grants notifications now (an origin allowed
  // in an earlier run may not be admitted in this one).
  if (v->owner == nullptr ||
      v->owner->decide(ask) !=
          PermissionVerdict::kGrant) {
    trace::notification_refused(title != nullptr ? title : "");
    webkit_notification_close(notification);
    return TRUE;
  }
  if (!v->owner->flood_.admit(notification, ask.top_origin)) return TRUE;
  // The engine's own handler puts it on the desktop; a click on it comes
  // back here and raises the window.
  g_signal_connect_object(notification, "clicked", G_CALLBACK(&on_notification_clicked), view, G_CONNECT_DEFAULT);
  trace::notification_shown(title != nullptr ? title : "");
  return FALSE;
}

void PermissionsGtk::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A prompt belongs to the document that asked; a new one ends it.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* v = static_cast<View*>(data);
  v->prompt.dismiss_all();
  v->gestures = {};  // the new document's frames have not been used yet
}

void PermissionsGtk::on_initialize_notifications(WebKitWebContext* context, gpointer data) {
  auto* self = static_cast<PermissionsGtk*>(data);
  // Pages read Notification.permission without asking. Every kept answer
  // is handed over: the start address's origin is admitted only after the
  // first web process exists. Whether a notification is shown is decided
  // again when it comes (on_show_notification).
  const auto& store = self->permissions_.store();
  GList* allow = security_origins(store.origins_with(PermissionKind::kNotifications, PermissionAnswer::kAllow));
  GList* block = security_origins(store.origins_with(PermissionKind::kNotifications, PermissionAnswer::kBlock));
  webkit_web_context_initialize_notification_permissions(context, allow, block);
  free_security_origins(allow);
  free_security_origins(block);
}

shell::BackendResult<std::unique_ptr<PermissionsGtk::ForView>> PermissionsGtk::ForView::attach(ViewContextGtk& view) {
  if (view.services.permissions == nullptr) return joins_after("the view's permissions", "the backend's");
  view.stack = view.services.permissions->wrap_view(view.view, view.label, view.gestures, view.stack);
  return std::unique_ptr<ForView>();
}

}  // namespace platform::linux_
