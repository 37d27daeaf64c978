#include "platform/linux/gtk_backend.hpp"

#include <gdk/gdkx.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "config/app_config.hpp"
#include "base/json.hpp"
#include "platform/linux/focus_compat.hpp"
#include "platform/linux/load_failure_gtk.hpp"
#include "platform/linux/navigation_policy.hpp"
#include "platform/linux/page_channel.hpp"
#include "platform/linux/schemes.hpp"
#include "platform/linux/test_trace.hpp"
#include "shell/page_protocol.hpp"
#include "url/url.hpp"

namespace platform::linux_ {
namespace {

using Task = std::function<void()>;

std::string error_text(const GError* error) {
  return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

// Answers a request for an embedded file from memory.
void finish_with_file(WebKitURISchemeRequest* request, shell::ServedAsset asset) {
  const auto size = static_cast<gint64>(asset.bytes.size());
  auto* bytes = new std::string(std::move(asset.bytes));
  GBytesHandle data(g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, bytes));
  GObjectHandle<GInputStream> stream(g_memory_input_stream_new_from_bytes(data.get()));
  GObjectHandle<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), asset.mime_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Where one page call's answer goes: the engine's pending reply in the
// calling frame, and the script context its string is made in.
struct ReplyTarget {
  ScriptMessageReplyHandle reply;
  GObjectHandle<JSCContext> context;

  void send(const std::string& text) const {
    GBytesHandle bytes(g_bytes_new(text.data(), text.size()));
    GObjectHandle<JSCValue> value(jsc_value_new_string_from_bytes(context.get(), bytes.get()));
    webkit_script_message_reply_return_value(reply.get(), value.get());
  }
};

// One page call waiting for the host's answer. The responder may run on any
// thread, but the engine's reply may only be sent on the main thread. If the
// host drops the responder without answering, the page still gets a
// rejection instead of a promise that never settles.
struct PendingCall {
  shell::Backend* backend = nullptr;
  std::shared_ptr<const ReplyTarget> target;
  std::uint64_t id = 0;
  std::atomic<bool> answered{false};

  void answer(const shell::CallResult& result) {
    if (answered.exchange(true)) return;
    std::string text = shell::format_page_reply(id, result);
    if (backend->on_main_thread()) return target->send(text);
    backend->post_to_main([target = target, text = std::move(text)] { target->send(text); });
  }

  ~PendingCall() {
    if (answered.load()) return;
    backend->post_to_main([target = target, id = id] {
      target->send(shell::format_page_reply(id, shell::CallResult::reject("the call was dropped without an answer")));
    });
  }
};

void trace_load(const GtkBackend::Window& w, const char* what, WebKitWebView* view) {
  if (!test_trace_compiled()) return;
  const char* uri = webkit_web_view_get_uri(view);
  std::string line = std::string(what) + " " + w.label + " " + (uri != nullptr ? uri : "");
  if (std::strcmp(what, "commit") == 0) {
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
    GListHandle back(webkit_back_forward_list_get_back_list(list));
    line += " back=" + std::to_string(g_list_length(back.get()));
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
    if (w->content) g_signal_handlers_disconnect_by_data(w->content.get(), w.get());
  }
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

  profile_ = open_profile(std::all_of(config::kWindows.begin(), config::kWindows.end(),
                                      [](const config::WindowConfig& w) { return w.incognito; }));
  context_ = profile_.context.get();
  if (context_ == nullptr) return base::Unexpected(std::string("the web engine could not be initialised"));
  const std::string app(kAppScheme);
  webkit_web_context_register_uri_scheme(context_, app.c_str(), &GtkBackend::on_app_request, this, nullptr);
  // Secure: local pages are secure contexts.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context_),
                                                        app.c_str());
  downloads_.attach(context_);

  // The page channel's isolated half first, so that it listens before the
  // page object (and anything of the page) can send.
  const std::string world(kChannelWorld);
  scripts_.emplace_back(webkit_user_script_new_for_world(channel_bridge_script().c_str(),
                                                         WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(),
                                                         nullptr, nullptr));
  do_add_init_script(channel_page_script());
  return {};
}

std::string GtkBackend::do_local_origin() const { return std::string(kLocalOrigin); }

void GtkBackend::do_add_init_script(std::string js) {
  UserScriptHandle script(webkit_user_script_new(js.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  for (auto& w : windows_) webkit_user_content_manager_add_script(w->content.get(), script.get());
  scripts_.push_back(std::move(script));
}

GObjectHandle<WebKitUserContentManager> GtkBackend::make_content_manager(Window* w) {
  GObjectHandle<WebKitUserContentManager> content(webkit_user_content_manager_new());
  const std::string handler(kChannelHandler);
  const std::string world(kChannelWorld);
  // Registered in the isolated world only: the page's own world has no
  // window.webkit.messageHandlers entry to post to.
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), handler.c_str(),
                                                                         world.c_str());
  const std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(content.get(), signal.c_str(), G_CALLBACK(&GtkBackend::on_script_message), w);
  for (const auto& script : scripts_) webkit_user_content_manager_add_script(content.get(), script.get());
  return content;
}

base::Expected<void, std::string> GtkBackend::do_create_window(const config::WindowConfig& cfg, std::string_view url,
                                                               const shell::RgbaImage& icon) {
  if (context_ == nullptr) return base::Unexpected(std::string("the backend is not initialised"));
  if (find_window(cfg.label) != nullptr) {
    return base::Unexpected("a window labelled " + std::string(cfg.label) + " already exists");
  }

  GObjectHandle<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), cfg.javascript_enabled);
  webkit_settings_set_enable_developer_extras(settings.get(), cfg.devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);

  auto w = std::make_unique<Window>();
  w->backend = this;
  w->label = std::string(cfg.label);
  w->content = make_content_manager(w.get());
  // A private window keeps the shared context (where our scheme lives)
  // and only makes the view's data store ephemeral.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings.get(),
                                         "user-content-manager", w->content.get(), "is-ephemeral",
                                         cfg.incognito ? TRUE : FALSE, nullptr));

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
  if (cfg.transparent) {
    // An ARGB visual and a clear page background; what shows through needs
    // a compositing window manager.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window)); rgba != nullptr) {
      gtk_widget_set_visual(w->window, rgba);
    }
    gtk_widget_set_app_paintable(w->window, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w->view, &clear);
  }
  if (!cfg.maximizable || !cfg.minimizable) {
    // GTK 3 has no setting for these; the Motif hints on the X window say
    // it to window managers that read them (openbox does).
    gtk_widget_realize(w->window);
    int functions = GDK_FUNC_RESIZE | GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
    if (cfg.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    if (cfg.minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (!cfg.closable) functions &= ~GDK_FUNC_CLOSE;
    gdk_window_set_functions(gtk_widget_get_window(w->window), static_cast<GdkWMFunction>(functions));
  }

  if (icon.width > 0 && icon.height > 0 &&
      icon.rgba.size() >= static_cast<std::size_t>(icon.width) * icon.height * 4) {
    GObjectHandle<GdkPixbuf> borrowed(gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width), static_cast<int>(icon.height),
        static_cast<int>(icon.width * 4), nullptr, nullptr));
    // A copy: the caller's pixels need not outlive this call.
    GObjectHandle<GdkPixbuf> owned(gdk_pixbuf_copy(borrowed.get()));
    gtk_window_set_icon(win, owned.get());
  }

  gtk_container_add(GTK_CONTAINER(w->window), downloads_.wrap_view(w->view, w->label));
  Window* raw = w.get();
  g_signal_connect(w->window, "destroy", G_CALLBACK(&GtkBackend::on_destroy), raw);
  // WebKitGTK binds no zoom keys of its own (Ctrl+plus/minus reach the page
  // unhandled, checked by the window tests); when asked for, ours do it.
  if (cfg.zoom_hotkeys_enabled) g_signal_connect(w->window, "key-press-event", G_CALLBACK(&GtkBackend::on_key_press), raw);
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
  GErrorOut error;
  if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, error)) {
    return base::Unexpected(error_text(error.get()));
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
  // The view keeps its content manager past this window record.
  if (w->content) g_signal_handlers_disconnect_by_data(w->content.get(), w);
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [w](const auto& p) { return p.get() == w; }),
                 windows_.end());
  if (windows_.empty() && loop_running_) gtk_main_quit();  // the last window closed: status stays as it is
}

// ---- engine callbacks --------------------------------------------------------

void GtkBackend::on_app_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkBackend*>(self)->handle_app_request(request);
}

void GtkBackend::handle_app_request(WebKitURISchemeRequest* request) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::string base = std::string(kLocalOrigin);
  const bool ours = uri.compare(0, base.size(), base) == 0 && (uri.size() == base.size() || uri[base.size()] == '/');
  std::optional<shell::ServedAsset> asset;
  if (ours && host_ != nullptr) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    asset = host_->serve_local_path(url::percent_decode(path != nullptr ? path : "/"));
  }
  if (!asset) {
    GErrorHandle error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s was not found", uri.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  finish_with_file(request, std::move(*asset));
}

gboolean GtkBackend::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       gpointer window) {
  auto* w = static_cast<Window*>(window);
  w->backend->handle_page_message(*w, value, reply);
  return TRUE;  // answered now or later through our own reference
}

void GtkBackend::handle_page_message(Window& w, JSCValue* value, WebKitScriptMessageReply* reply) {
  // Only the isolated half posts here (the handler exists in no other
  // world), always a string: "<the frame's own origin>\n<request>".
  if (!jsc_value_is_string(value)) return webkit_script_message_reply_return_error_message(reply, "not a request");
  GBytesHandle bytes(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  auto message = split_bridge_message(std::string_view(data != nullptr ? data : "", size));
  if (!message) return webkit_script_message_reply_return_error_message(reply, message.error().c_str());
  auto request = shell::parse_page_request(message->request);
  if (!request) return webkit_script_message_reply_return_error_message(reply, request.error().c_str());
  if (host_ == nullptr) return webkit_script_message_reply_return_error_message(reply, "not ready");

  shell::PageCall call;
  call.command = std::move(request->command);
  call.payload = std::move(request->payload);
  call.origin = std::move(message->origin);
  call.window_label = w.label;
  call.webview_label = w.label;

  auto target = std::make_shared<ReplyTarget>();
  target->reply.reset(webkit_script_message_reply_ref(reply));
  target->context.reset(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
  auto pending = std::make_shared<PendingCall>();
  pending->backend = this;
  pending->target = std::move(target);
  pending->id = request->id;
  host_->on_page_call(std::move(call), [pending](shell::CallResult result) { pending->answer(result); });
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
      // What the view cannot show is saved (see downloads.hpp); for the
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

GtkWidget* GtkBackend::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean GtkBackend::on_key_press(GtkWidget*, GdkEventKey* event, gpointer window) {
  if ((event->state & GDK_CONTROL_MASK) == 0) return FALSE;
  WebKitWebView* view = static_cast<Window*>(window)->view;
  const double level = webkit_web_view_get_zoom_level(view);
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      webkit_web_view_set_zoom_level(view, std::min(level * 1.1, 5.0));
      return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      webkit_web_view_set_zoom_level(view, std::max(level / 1.1, 0.25));
      return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      webkit_web_view_set_zoom_level(view, 1.0);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace platform::linux_

std::unique_ptr<shell::Backend> shell::make_platform_backend() {
  return std::make_unique<platform::linux_::GtkBackend>();
}
