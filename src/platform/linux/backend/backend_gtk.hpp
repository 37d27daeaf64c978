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
#include "platform/linux/view/link_notice_gtk.hpp"
#include "platform/linux/view/view_composer_gtk.hpp"
#include "platform/linux/view/view_context_gtk.hpp"
#include "shell/backend.hpp"

namespace platform::linux_ {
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

  /// A window and the one web view filling it, made of its parts; both
  /// carry the window's label.
  struct Window {
    BackendGtk* backend = nullptr;
    std::unique_ptr<ViewComposerGtk> view;
    SignalConnection destroyed;  ///< on the window; last: it ends first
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
  void do_deliver_event(std::string_view webview_label, std::string message) override;
  shell::BackendResult<> do_open_with_default_handler(std::string_view url) override;
  void do_show_unopened_link(shell::WindowLabel label, std::string_view address, std::string_view reason) override;
  void do_post_to_main(std::function<void()> task) override;
  bool do_on_main_thread() const override;
  int do_run_event_loop() override;
  void do_request_exit(int status) override;

  /// The view of the window labelled `label`, if there is one.
  ViewContextGtk* find_window(std::string_view label);
  void forget_window(Window* w);

  static void on_destroy(GtkWidget* widget, gpointer window);

  shell::BackendHost* host_ = nullptr;
  Profile profile_;                      // owns the context
  Downloads downloads_;
  LinkNoticeGtk link_notices_;
  std::unique_ptr<PermissionsGtk> permissions_;
  WebKitWebContext* context_ = nullptr;  // profile_'s context
  ViewServicesGtk services_;             // what every view shares: the above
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
