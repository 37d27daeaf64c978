// The Linux desktop backend: GTK 3 windows holding WebKitGTK web views on X11.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/downloads/downloads_gtk.hpp"
#include "platform/linux/support/handles_gtk.hpp"
#include "platform/linux/profile/profile_gtk.hpp"
#include "platform/linux/support/handles_webkit.hpp"
#include "shell/backend.hpp"

namespace platform::linux_ {
class WebViewGtk;
class CrashRecoveryGtk;
class LoadFailureGtk;
class PageChannelGtk;
class PermissionsGtk;
}

namespace platform::linux_ {

/// shell::Backend on GTK + WebKitGTK. One instance per process; every
/// function except post_to_main() and on_main_thread() runs on the thread
/// that called init().
class BackendGtk final : public shell::Backend {
 public:
  BackendGtk() = default;
  ~BackendGtk() override;
  BackendGtk(const BackendGtk&) = delete;
  BackendGtk& operator=(const BackendGtk&) = delete;

  /// A window and the one web view filling it; both carry the window's
  /// label. Each view has its own content manager, so a page call names the
  /// web view it came from.
  struct Window {
    BackendGtk* backend = nullptr;
    std::string label;
    GtkWidget* window = nullptr;  // owned by the toolkit until destroyed
    WebKitWebView* view = nullptr;  // owned by the window
    GObjectHandle<WebKitUserContentManager> content;
    std::unique_ptr<PageChannelGtk> channel;  ///< after content: goes first
    std::unique_ptr<LoadFailureGtk> load_failure;  ///< window `main` only
    std::unique_ptr<WebViewGtk> browser;  ///< keys, find bar, menus, new windows, closing
    std::unique_ptr<CrashRecoveryGtk> crash_recovery;
  };

 private:
  shell::BackendResult<> do_init(shell::BackendHost& host) override;
  std::string do_local_origin() const override;
  void do_add_init_script(std::string js) override;
  shell::BackendResult<> do_create_window(const config::WindowConfig& cfg, std::string_view url,
                                                     const shell::RgbaImage& icon) override;
  shell::BackendResult<> do_navigate(shell::WindowLabel label, std::string_view url) override;
  shell::BackendResult<> do_set_focus(shell::WindowLabel label) override;
  shell::BackendResult<std::string> do_window_title(shell::WindowLabel label) override;
  void do_eval_script(std::string_view webview_label, std::string js) override;
  shell::BackendResult<> do_open_with_default_handler(std::string_view url) override;
  void do_post_to_main(std::function<void()> task) override;
  bool do_on_main_thread() const override;
  int do_run_event_loop() override;
  void do_request_exit(int status) override;

  Window* find_window(std::string_view label);
  Window* find_by_view(WebKitWebView* view);
  void forget_window(Window* w);
  GObjectHandle<WebKitUserContentManager> make_content_manager(Window* w);

  static void on_destroy(GtkWidget* widget, gpointer window);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer window);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                                 gpointer window);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer window);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer window);

  shell::BackendHost* host_ = nullptr;
  Profile profile_;                      // owns the context
  Downloads downloads_;
  std::unique_ptr<PermissionsGtk> permissions_;
  WebKitWebContext* context_ = nullptr;  // profile_'s context
  // What every web view's content manager gets: the channel's two halves,
  // then the init scripts in the order they were added.
  std::vector<UserScriptHandle> scripts_;
  std::vector<std::unique_ptr<Window>> windows_;
  std::thread::id main_thread_;
  bool loop_running_ = false;
  bool exit_requested_ = false;
  int exit_status_ = 0;
};

}  // namespace platform::linux_
