#include "platform/linux/gtk_backend.hpp"

#include <gdk/gdkx.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "base/json.hpp"
#include "platform/linux/focus_compat.hpp"
#include "platform/linux/ipc_protocol.hpp"
#include "platform/linux/load_failure_gtk.hpp"
#include "platform/linux/navigation_policy.hpp"
#include "platform/linux/page_object.hpp"
#include "platform/linux/schemes.hpp"
#include "platform/linux/test_trace.hpp"

namespace platform::linux_ {
namespace {

using Task = std::function<void()>;

std::string take_error(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

void finish_with(WebKitURISchemeRequest* request, const HttpAnswer& a) {
  GBytes* bytes = g_bytes_new(a.body.data(), a.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(a.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(a.status),
                                        a.reason.empty() ? nullptr : a.reason.c_str());
  if (!a.content_type.empty()) webkit_uri_scheme_response_set_content_type(response, a.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : a.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Reads the whole request body; fails past kMaxCallBody.
base::Expected<std::string, std::string> read_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  std::string body;
  if (stream == nullptr) return body;
  char chunk[16384];
  for (;;) {
    GError* error = nullptr;
    const gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, &error);
    if (n < 0) {
      g_object_unref(stream);
      return base::Unexpected(take_error(error));
    }
    if (n == 0) break;
    body.append(chunk, static_cast<std::size_t>(n));
    if (body.size() > kMaxCallBody) {
      g_object_unref(stream);
      return base::Unexpected(std::string("call body too large"));
    }
  }
  g_object_unref(stream);
  return body;
}

// One page call waiting for the host's answer. The responder may run on any
// thread, but the engine's request may only be finished on the main thread.
// If the host drops the responder without answering, the page still gets a
// rejection instead of a promise that never settles.
struct PendingCall {
  shell::Backend* backend = nullptr;
  WebKitURISchemeRequest* request = nullptr;  // one reference, released on finish
  std::string origin;
  std::atomic<bool> answered{false};

  static void finish(WebKitURISchemeRequest* request, const shell::CallResult& result, const std::string& origin) {
    finish_with(request, answer_call(result, origin));
    g_object_unref(request);
  }

  void answer(shell::CallResult result) {
    if (answered.exchange(true)) return;
    WebKitURISchemeRequest* req = request;
    if (backend->on_main_thread()) {
      finish(req, result, origin);
    } else {
      backend->post_to_main([req, result = std::move(result), origin = origin] { finish(req, result, origin); });
    }
  }

  ~PendingCall() {
    if (answered.load()) return;
    WebKitURISchemeRequest* req = request;
    backend->post_to_main([req, origin = std::move(origin)] {
      finish(req, shell::CallResult::reject_json(json::quote("the call was dropped without an answer")), origin);
    });
  }
};

void trace_load(const GtkBackend::Window& w, const char* what, WebKitWebView* view) {
  if (!test_trace_compiled()) return;
  const char* uri = webkit_web_view_get_uri(view);
  std::string line = std::string(what) + " " + w.label + " " + (uri != nullptr ? uri : "");
  if (std::strcmp(what, "commit") == 0) {
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
    GList* back = webkit_back_forward_list_get_back_list(list);
    line += " back=" + std::to_string(g_list_length(back));
    g_list_free(back);
  }
  test_trace(line);
}

}  // namespace

GtkBackend::~GtkBackend() {
  // Toolkit objects go with the process: the event loop has ended and the
  // core exits right after, so only our own signal hooks are cut here.
  for (auto& w : windows_) {
    if (w->view != nullptr) g_signal_handlers_disconnect_by_data(w->view, w.get());
    if (w->window != nullptr) g_signal_handlers_disconnect_by_data(w->window, w.get());
  }
  if (content_ != nullptr) g_object_unref(content_);
}

base::Expected<void, std::string> GtkBackend::do_init(shell::BackendHost& host) {
  host_ = &host;
  main_thread_ = std::this_thread::get_id();

  // X11 only: the activity probes and the focus request speak X11, so a
  // Wayland session runs the window through Xwayland where they work.
  gdk_set_allowed_backends("x11");
  g_set_prgname("harumona-agent");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return base::Unexpected(std::string("cannot open display: ") + (display != nullptr ? display : "(DISPLAY not set)"));
  }
  // WM_CLASS "harumona-agent" on both halves, matching the desktop entry's
  // StartupWMClass, so docks and our own probes find the entry. After init:
  // initialisation sets the class to the capitalised program name.
  gdk_set_program_class("harumona-agent");

  context_ = webkit_web_context_get_default();  // the engine's default data store
  if (context_ == nullptr) return base::Unexpected(std::string("the web engine could not be initialised"));
  const std::string app(kAppScheme);
  const std::string ipc(kIpcScheme);
  webkit_web_context_register_uri_scheme(context_, app.c_str(), &GtkBackend::on_app_request, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, ipc.c_str(), &GtkBackend::on_ipc_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Secure: local pages are secure contexts, and https pages may call the
  // transport without a mixed-content block. CORS-enabled: cross-origin
  // fetches to the transport are allowed, under CORS rules, which is what
  // makes the engine attach the calling frame's Origin header.
  webkit_security_manager_register_uri_scheme_as_secure(security, app.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, ipc.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, ipc.c_str());

  content_ = webkit_user_content_manager_new();
  do_add_init_script(std::string(page_object_script()));
  return {};
}

std::string GtkBackend::do_local_origin() const { return std::string(kLocalOrigin); }

void GtkBackend::do_add_init_script(std::string js) {
  if (content_ == nullptr) return;
  WebKitUserScript* script = webkit_user_script_new(js.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
}

base::Expected<void, std::string> GtkBackend::do_create_window(const config::WindowConfig& cfg, std::string_view url,
                                                               const shell::RgbaImage& icon) {
  if (context_ == nullptr) return base::Unexpected(std::string("the backend is not initialised"));
  if (find_window(cfg.label) != nullptr) {
    return base::Unexpected("a window labelled " + std::string(cfg.label) + " already exists");
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, cfg.javascript_enabled);
  webkit_settings_set_enable_developer_extras(settings, cfg.devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Zoom hotkeys need nothing: WebKitGTK binds no zoom keys of its own, so
  // Ctrl+plus/minus reach the page unhandled (checked by the window tests).
  // Browser extensions need nothing either: no web-process extension
  // directory is set, so none is loaded.

  auto w = std::make_unique<Window>();
  w->backend = this;
  w->label = std::string(cfg.label);
  // A private profile keeps the default context (where our schemes live)
  // and only makes the view's data store ephemeral.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings,
                                         "user-content-manager", content_, "is-ephemeral",
                                         cfg.incognito ? TRUE : FALSE, nullptr));
  g_object_unref(settings);

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w->window);
  gtk_window_set_title(win, std::string(cfg.title).c_str());
  // Inner size in logical pixels: GTK's default size is the client area,
  // scaled by GDK_SCALE on high-density screens.
  gtk_window_set_default_size(win, static_cast<gint>(cfg.width), static_cast<gint>(cfg.height));
  gtk_window_set_position(win, cfg.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_resizable(win, cfg.resizable);
  gtk_window_set_decorated(win, cfg.decorations);
  gtk_window_set_deletable(win, cfg.closable);
  gtk_window_set_keep_above(win, cfg.always_on_top);
  gtk_window_set_keep_below(win, cfg.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(win, cfg.skip_taskbar);
  gtk_window_set_focus_on_map(win, cfg.focus);
  gtk_window_set_accept_focus(win, TRUE);
  if (cfg.visible_on_all_workspaces) gtk_window_stick(win);
  if (cfg.maximized) gtk_window_maximize(win);
  if (cfg.fullscreen) gtk_window_fullscreen(win);

  if (icon.width > 0 && icon.height > 0 &&
      icon.rgba.size() >= static_cast<std::size_t>(icon.width) * icon.height * 4) {
    GdkPixbuf* borrowed = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                   static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                   static_cast<int>(icon.width * 4), nullptr, nullptr);
    GdkPixbuf* owned = gdk_pixbuf_copy(borrowed);  // the caller's pixels need not outlive this call
    gtk_window_set_icon(win, owned);
    g_object_unref(owned);
    g_object_unref(borrowed);
  }

  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  Window* raw = w.get();
  g_signal_connect(w->window, "destroy", G_CALLBACK(&GtkBackend::on_destroy), raw);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(&GtkBackend::on_load_changed), raw);
  g_signal_connect(w->view, "load-failed", G_CALLBACK(&GtkBackend::on_load_failed), raw);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(&GtkBackend::on_decide_policy), raw);
  g_signal_connect(w->view, "create", G_CALLBACK(&GtkBackend::on_create), raw);
  if (cfg.label == config::kMainWindow.label) w->load_failure = std::make_unique<LoadFailureGtk>(w->view, w->label);
  windows_.push_back(std::move(w));

  webkit_web_view_load_uri(raw->view, absolute_window_url(url).c_str());
  if (cfg.visible) {
    gtk_widget_show_all(raw->window);
    if (cfg.focus) gtk_widget_grab_focus(GTK_WIDGET(raw->view));
  }
  if (GdkWindow* gw = gtk_widget_get_window(raw->window); gw != nullptr && GDK_IS_X11_WINDOW(gw)) {
    test_trace("window " + raw->label + " " + std::to_string(GDK_WINDOW_XID(gw)));
  }
  return {};
}

base::Expected<void, std::string> GtkBackend::do_navigate(shell::WindowLabel label, std::string_view url) {
  Window* w = find_window(label);
  if (w == nullptr) return base::Unexpected("no window labelled " + std::string(label));
  const std::string target = absolute_window_url(url);
  if (is_blocked_navigation(target)) return base::Unexpected("navigation to " + target + " is not allowed");
  test_trace("navigate " + w->label + " " + target);
  webkit_web_view_load_uri(w->view, target.c_str());
  return {};
}

base::Expected<void, std::string> GtkBackend::do_set_focus(shell::WindowLabel label) {
  Window* w = find_window(label);
  if (w == nullptr) return base::Unexpected("no window labelled " + std::string(label));
  GdkWindow* gw = gtk_widget_get_window(w->window);
  if (gw == nullptr || !gtk_widget_get_visible(w->window)) return base::Unexpected(std::string("the window is not visible"));
  if ((gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED) != 0) {
    return base::Unexpected(std::string("the window is minimised"));
  }
  present_window(GTK_WINDOW(w->window));
  gtk_widget_grab_focus(GTK_WIDGET(w->view));
  test_trace("focus " + w->label);
  return {};
}

base::Expected<std::string, std::string> GtkBackend::do_window_title(shell::WindowLabel label) {
  Window* w = find_window(label);
  if (w == nullptr) return base::Unexpected("no window labelled " + std::string(label));
  const char* title = gtk_window_get_title(GTK_WINDOW(w->window));
  return std::string(title != nullptr ? title : "");
}

void GtkBackend::do_eval_script(std::string_view webview_label, std::string js) {
  Window* w = find_window(webview_label);
  if (w == nullptr) return;
  webkit_web_view_evaluate_javascript(w->view, js.data(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

base::Expected<void, std::string> GtkBackend::do_open_with_default_handler(std::string_view url) {
  // GIO starts the handler registered for the scheme directly with the URL as
  // one argument; no shell ever parses it.
  const std::string target(url);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error)) {
    return base::Unexpected(take_error(error));
  }
  return {};
}

void GtkBackend::do_post_to_main(std::function<void()> task) {
  // An idle source rather than g_main_context_invoke: that one runs the task
  // at once when called on the main thread, and callers expect a queue.
  // Default priority so queued page answers are not starved by redraws.
  auto* boxed = new Task(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<Task*>(data); });
}

bool GtkBackend::do_on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

int GtkBackend::do_run_event_loop() {
  if (exit_requested_ || windows_.empty()) return exit_status_;
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
  return exit_status_;
}

void GtkBackend::do_request_exit(int status) {
  exit_status_ = status;
  exit_requested_ = true;
  if (loop_running_) gtk_main_quit();
}

GtkBackend::Window* GtkBackend::find_window(std::string_view label) {
  for (auto& w : windows_) {
    if (w->label == label) return w.get();
  }
  return nullptr;
}

GtkBackend::Window* GtkBackend::find_by_view(WebKitWebView* view) {
  for (auto& w : windows_) {
    if (w->view == view) return w.get();
  }
  return nullptr;
}

void GtkBackend::forget_window(Window* w) {
  if (w->view != nullptr) g_signal_handlers_disconnect_by_data(w->view, w);
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [w](const auto& p) { return p.get() == w; }),
                 windows_.end());
  if (windows_.empty() && loop_running_) gtk_main_quit();  // the last window closed: status stays as it is
}

// ---- engine callbacks --------------------------------------------------------

void GtkBackend::on_app_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkBackend*>(self)->handle_app_request(request);
}

void GtkBackend::on_ipc_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkBackend*>(self)->handle_ipc_request(request);
}

void GtkBackend::handle_app_request(WebKitURISchemeRequest* request) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::string base = std::string(kLocalOrigin);
  const bool ours = uri.compare(0, base.size(), base) == 0 && (uri.size() == base.size() || uri[base.size()] == '/');
  std::optional<shell::ServedAsset> asset;
  if (ours && host_ != nullptr) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    asset = host_->serve_local_path(percent_decode(path != nullptr ? path : "/"));
  }
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s was not found", uri.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  HttpAnswer a;
  a.status = 200;
  a.reason = "OK";
  a.content_type = asset->mime_type;
  a.body = std::move(asset->bytes);
  finish_with(request, a);
}

void GtkBackend::handle_ipc_request(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin_header = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  // Without an Origin header the engine did not make this a CORS request
  // (a navigation, an image...): nobody can be named as the caller.
  if (origin_header == nullptr) return finish_with(request, answer_refused(403, "Forbidden"));
  const std::string origin = origin_header;
  const std::string verb = method != nullptr ? method : "";
  if (verb == "OPTIONS") return finish_with(request, answer_preflight(origin));
  if (verb != "POST") return finish_with(request, answer_refused(405, "Method Not Allowed"));

  Window* w = find_by_view(webkit_uri_scheme_request_get_web_view(request));
  if (w == nullptr || host_ == nullptr) return finish_with(request, answer_refused(403, "Forbidden"));
  auto command = command_from_ipc_uri(webkit_uri_scheme_request_get_uri(request));
  if (!command) return finish_with(request, answer_refused(404, "Not Found"));
  auto body = read_body(request);
  if (!body) return finish_with(request, answer_refused(413, "Payload Too Large"));

  shell::PageCall call;
  call.command = std::move(*command);
  call.payload = std::move(*body);
  call.origin = origin;
  call.window_label = w->label;
  call.webview_label = w->label;

  auto pending = std::make_shared<PendingCall>();
  pending->backend = this;
  pending->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  pending->origin = origin;
  host_->on_page_call(std::move(call), [pending](shell::CallResult result) { pending->answer(std::move(result)); });
}

void GtkBackend::on_destroy(GtkWidget*, gpointer window) {
  auto* w = static_cast<Window*>(window);
  w->backend->forget_window(w);
}

void GtkBackend::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
  auto* w = static_cast<Window*>(window);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // The new document is in place: registrations of the old one go. The
    // engine reports the commit before the new document runs any script, on
    // the same channel as its calls, so its own registrations come after.
    if (w->backend->host_ != nullptr) w->backend->host_->on_document_reset(w->label);
    trace_load(*w, "commit", view);
  } else if (event == WEBKIT_LOAD_STARTED) {
    trace_load(*w, "started", view);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    trace_load(*w, "finished", view);
  }
}

gboolean GtkBackend::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer window) {
  test_trace("failed " + static_cast<Window*>(window)->label + " " + (uri != nullptr ? uri : ""));
  return FALSE;  // the engine's own error page is what a failed navigation shows
}

gboolean GtkBackend::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && is_blocked_navigation(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // The program has one window; new-window requests (target=_blank,
      // window.open) open nothing. Links meant for the browser go through
      // the opener facility instead.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // The engine's default for content it cannot show is a download into
      // the user's folder; the program writes no files, so such responses
      // are dropped.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* GtkBackend::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace platform::linux_

std::unique_ptr<shell::Backend> shell::make_platform_backend() {
  return std::make_unique<platform::linux_::GtkBackend>();
}
