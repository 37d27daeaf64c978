#include "platform/linux/backend/backend_gtk.hpp"

#include <gdk/gdkx.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "config/app_config.hpp"
#include "base/json.hpp"
#include "platform/linux/view/webview_gtk.hpp"
#include "platform/linux/engine/content_sandbox_gtk.hpp"
#include "platform/linux/window/focus_compat_gtk.hpp"
#include "platform/linux/view/navigation_policy_gtk.hpp"
#include "platform/linux/view/local_files_gtk.hpp"
#include "platform/linux/page/page_channel_gtk.hpp"
#include "platform/linux/page/page_channel_rules.hpp"
#include "platform/linux/permissions/permissions_gtk.hpp"
#include "platform/linux/view/schemes_gtk.hpp"
#include "platform/linux/backend/observer_gtk.hpp"
#include "platform/linux/engine/session_bus_gtk.hpp"
#include "platform/linux/window/window_gtk.hpp"
#include "shell/page_protocol.hpp"
#include "url/url.hpp"

namespace platform::linux_ {
namespace {

using Task = std::function<void()>;

std::string error_text(const GError* error) {
  return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

}  // namespace

BackendGtk::~BackendGtk() {
  // Toolkit objects go with the process: the event loop has ended and the
  // core exits right after, so only our own parts and hooks end here.
  windows_.clear();
}

shell::BackendResult<> BackendGtk::do_init(shell::BackendHost& host) {
  host_ = &host;
  main_thread_ = std::this_thread::get_id();
  // This process's script engine only turns page messages and script
  // results into values, never runs a page: without its JIT it maps and
  // touches about 2 MiB less. Set before anything makes the engine's VM;
  // the web processes keep their own settings.
  jsc_options_set_boolean(JSC_OPTIONS_USE_JIT, FALSE);

  // The toolkit's Wayland backend only where the session names its
  // compositor: GTK would otherwise also try "wayland-0", which in an X11
  // session may be some other compositor. (The probes never depend on the
  // window's backend.)
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  gdk_set_allowed_backends(wayland != nullptr && wayland[0] != '\0' ? "wayland,x11" : "x11");
  g_set_prgname(std::string(config::kExecutableName).c_str());
  start_no_session_bus();
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return shell::backend_error(shell::BackendError::Kind::kNoDisplay, std::string("cannot open display: ") +
                                                   (display != nullptr ? display : "(DISPLAY not set)"));
  }
  // WM_CLASS config::kExecutableName on both halves, matching the desktop entry's
  // StartupWMClass, so docks and our own probes find the entry. After init:
  // initialisation sets the class to the capitalised program name.
  gdk_set_program_class(std::string(config::kExecutableName).c_str());

  profile_ = open_profile(std::all_of(config::kWindows.begin(), config::kWindows.end(),
                                      [](const config::WindowConfig& w) { return w.incognito; }));
  context_ = profile_.context.get();
  if (context_ == nullptr) return shell::backend_error(shell::BackendError::Kind::kEngineFailed, "the web engine could not be initialised");
  services_.no_sandbox_reason = use_content_sandbox(context_);
  serve_local_files(context_, host_);
  WebViewGtk::enable_spell_checking(context_);
  downloads_.attach(context_);
  permissions_ = std::make_unique<PermissionsGtk>(host_, context_, profile_.data_folder);
  services_.host = host_;
  services_.backend = this;
  services_.downloads = &downloads_;
  services_.permissions = permissions_.get();
  services_.link_notices = &link_notices_;

  // The page channel's isolated half first, so that it listens before the
  // page object (and anything of the page) can send.
  scripts_.push_back(make_channel_bridge_script());
  do_add_init_script(channel_page_script());
  return {};
}

std::string BackendGtk::do_local_origin() const { return std::string(kLocalOrigin); }

void BackendGtk::do_add_init_script(std::string js) {
  UserScriptHandle script(webkit_user_script_new(js.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  for (auto& w : windows_) webkit_user_content_manager_add_script(w->view->context().content.get(), script.get());
  scripts_.push_back(std::move(script));
}

shell::BackendResult<> BackendGtk::do_create_window(const config::WindowConfig& cfg, std::string_view url,
                                                               const shell::RgbaImage& icon) {
  if (context_ == nullptr) return shell::backend_error(shell::BackendError::Kind::kNotReady, "the backend is not initialised");
  if (find_window(cfg.label) != nullptr) {
    return shell::backend_error(shell::BackendError::Kind::kAlreadyExists, "a window labelled " + std::string(cfg.label) + " already exists");
  }
  shell::BackendResult<std::unique_ptr<ViewComposerGtk>> composed =
      ViewComposerGtk::compose(cfg, icon, context_, scripts_, services_);
  if (!composed) return base::Unexpected(std::move(composed).error());
  auto w = std::make_unique<Window>();
  w->backend = this;
  w->view = std::move(*composed);
  ViewContextGtk* raw = &w->view->context();
  w->destroyed = SignalConnection(raw->window, "destroy", G_CALLBACK(&BackendGtk::on_destroy), w.get());
  ViewComposerGtk& view = *w->view;
  windows_.push_back(std::move(w));

  view.load(absolute_window_url(url));
  show_top_level_window(raw->window, GTK_WIDGET(raw->view), cfg);
  if (GdkWindow* gw = gtk_widget_get_window(raw->window); gw != nullptr && GDK_IS_X11_WINDOW(gw)) {
    trace::window(raw->label, static_cast<std::int64_t>(GDK_WINDOW_XID(gw)));
  }
  return {};
}

shell::BackendResult<> BackendGtk::do_navigate(shell::WindowLabel label, std::string_view url) {
  ViewContextGtk* w = find_window(label);
  if (w == nullptr) return shell::backend_error(shell::BackendError::Kind::kNotFound, "no window labelled " + std::string(label));
  const std::string target = absolute_window_url(url);
  if (is_blocked_navigation(target)) {
    return shell::backend_error(shell::BackendError::Kind::kNotAllowed, "navigation to " + target + " is not allowed");
  }
  trace::navigate(w->label, target);
  if (!w->pending_url.empty()) {
    w->pending_url = target;  // loaded once the no-sandbox bar is up
    return {};
  }
  webkit_web_view_load_uri(w->view, target.c_str());
  return {};
}

shell::BackendResult<> BackendGtk::do_set_focus(shell::WindowLabel label) {
  ViewContextGtk* w = find_window(label);
  if (w == nullptr) return shell::backend_error(shell::BackendError::Kind::kNotFound, "no window labelled " + std::string(label));
  GdkWindow* gw = gtk_widget_get_window(w->window);
  if (gw == nullptr || !gtk_widget_get_visible(w->window)) {
    return shell::backend_error(shell::BackendError::Kind::kNotReady, "the window is not visible");
  }
  if ((gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED) != 0) {
    return shell::backend_error(shell::BackendError::Kind::kNotReady, "the window is minimised");
  }
  present_window(GTK_WINDOW(w->window));
  gtk_widget_grab_focus(GTK_WIDGET(w->view));
  trace::focus(w->label);
  return {};
}

shell::BackendResult<std::string> BackendGtk::do_window_title(shell::WindowLabel label) {
  ViewContextGtk* w = find_window(label);
  if (w == nullptr) return shell::backend_error(shell::BackendError::Kind::kNotFound, "no window labelled " + std::string(label));
  const char* title = gtk_window_get_title(GTK_WINDOW(w->window));
  return std::string(title != nullptr ? title : "");
}

void BackendGtk::do_deliver_event(std::string_view webview_label, std::string message) {
  // Over the page channel, not webkit_web_view_evaluate_javascript: the
  // engine may run evaluated script with the user's gesture, so a listener
  // could open windows or start downloads without a click.
  ViewContextGtk* w = find_window(webview_label);
  if (w == nullptr || w->channel == nullptr) return;
  w->channel->deliver_event(std::move(message));
}

shell::BackendResult<> BackendGtk::do_open_with_default_handler(std::string_view url) {
  // GIO starts the handler registered for the scheme directly with the URL as
  // one argument; no shell ever parses it. In a Flatpak sandbox GIO asks the
  // OpenURI portal itself, and its answer is the last word.
  const std::string target(url);
  GErrorOut error;
  if (g_app_info_launch_default_for_uri(target.c_str(), desktop_launch_context().get(), error)) return {};
  const std::string gio_reason = error_text(error.get());
  trace::open_failed("gio", target, gio_reason);
  if (g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS)) {
    return shell::backend_error(shell::BackendError::Kind::kSystemFailed, gio_reason);
  }
  // Desktops without GIO's view of the handlers (no shared MIME data, a
  // desktop of their own) still answer to xdg-open: the address as its one
  // argument, no shell of ours. It tells by its exit status, later.
  const char* argv[] = {"xdg-open", target.c_str(), nullptr};
  GPid pid = 0;
  GErrorOut spawn_error;
  if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                              G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, &pid, spawn_error)) {
    return shell::backend_error(shell::BackendError::Kind::kSystemFailed,
                                gio_reason + "; xdg-open: " + error_text(spawn_error.get()));
  }
  struct Pending {
    shell::BackendHost* host;
    std::string address;
    std::string reason;
  };
  g_child_watch_add_full(
      G_PRIORITY_DEFAULT, pid,
      +[](GPid child, gint status, gpointer data) {
        g_spawn_close_pid(child);
        auto* p = static_cast<Pending*>(data);
        GErrorOut exit_error;
        if (g_spawn_check_wait_status(status, exit_error)) {
          trace::opened("xdg-open", p->address);
          return;
        }
        trace::open_failed("xdg-open", p->address, error_text(exit_error.get()));
        if (p->host != nullptr) p->host->on_link_not_opened(p->address, p->reason + "; xdg-open: " + error_text(exit_error.get()));
      },
      new Pending{host_, target, gio_reason}, +[](gpointer data) { delete static_cast<Pending*>(data); });
  return {};
}

void BackendGtk::do_show_unopened_link(shell::WindowLabel label, std::string_view address, std::string_view) {
  link_notices_.show(label, address);
}

void BackendGtk::do_post_to_main(std::function<void()> task) {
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

bool BackendGtk::do_on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

int BackendGtk::do_run_event_loop() {
  if (exit_requested_ || windows_.empty()) return exit_status_;
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
  return exit_status_;
}

void BackendGtk::do_request_exit(int status) {
  exit_status_ = status;
  exit_requested_ = true;
  if (loop_running_) gtk_main_quit();
}

ViewContextGtk* BackendGtk::find_window(std::string_view label) {
  for (auto& w : windows_) {
    if (w->view->context().label == label) return &w->view->context();
  }
  return nullptr;
}

void BackendGtk::forget_window(Window* w) {
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [w](const auto& p) { return p.get() == w; }),
                 windows_.end());
  if (windows_.empty() && loop_running_) gtk_main_quit();  // the last window closed: status stays as it is
}

// ---- engine callbacks --------------------------------------------------------

void BackendGtk::on_destroy(GtkWidget*, gpointer window) {
  auto* w = static_cast<Window*>(window);
  w->backend->forget_window(w);
}

}  // namespace platform::linux_

std::unique_ptr<shell::Backend> shell::make_platform_backend() {
  return std::make_unique<platform::linux_::BackendGtk>();
}
