// A backend without a toolkit, for in-process tests of the shell and of
// start-up: it records every request (window creation, navigation, focus,
// scripts, opened addresses), delivers page calls with a given origin,
// window and payload, and runs a main-thread task loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/backend.hpp"

namespace shell::testing {

/// The origin the headless backend serves the embedded files under. A
/// private non-special scheme, like the Linux backend's: its WHATWG origin
/// is opaque, so only the exact-report rule can make its pages local.
inline constexpr std::string_view kHeadlessLocalOrigin = "harumona-app://localhost";

class HeadlessBackend final : public Backend {
 public:
  struct Options {
    std::string local_origin = std::string(kHeadlessLocalOrigin);
    std::optional<std::string> init_error;           ///< init() fails with this
    std::optional<std::string> create_window_error;  ///< create_window() fails with this
    BackendError::Kind create_window_error_kind = BackendError::Kind::kEngineFailed;  ///< ... of this kind
    std::optional<std::string> navigate_error;       ///< navigate() fails with this (after recording)
    std::optional<std::string> focus_error;
    std::optional<std::string> open_error;
    /// The event loop gives up (status -1) after this long without work.
    std::chrono::milliseconds idle_timeout{10000};
  };

  /// One request the shell made.
  struct Request {
    enum class Kind { kCreateWindow, kNavigate, kFocus, kEvalScript, kOpen };
    Kind kind;
    std::string target;  ///< window or web view label; "" for kOpen
    std::string value;   ///< URL or script
    bool on_main = true;
    bool operator==(const Request&) const = default;
  };

  HeadlessBackend();
  explicit HeadlessBackend(Options options);

  // ---- what happened (any thread) ----
  std::vector<Request> requests() const;
  std::vector<Request> requests(Request::Kind kind) const;
  std::vector<std::string> init_scripts() const;
  BackendHost* host() const { return host_; }
  bool initialised() const { return host_ != nullptr; }

  // ---- driving it (main thread) ----
  /// Delivers one page call and returns the answer the page got.
  CallResult call(std::string command, std::string payload, std::string origin, std::string window = "main",
                  std::string webview = "main");
  /// Runs the queued main-thread tasks until none is left.
  void drain();
  /// Queues work for the event loop, like a toolkit event would arrive.
  void post_task(std::function<void()> task) { do_post_to_main(std::move(task)); }
  /// The user closed the last window: the loop ends with status 0.
  void close_all_windows();

 private:
  BackendResult<> do_init(BackendHost& host) override;
  std::string do_local_origin() const override { return options_.local_origin; }
  void do_add_init_script(std::string js) override;
  BackendResult<> do_create_window(const config::WindowConfig& cfg, std::string_view url,
                                                     const RgbaImage& icon) override;
  BackendResult<> do_navigate(WindowLabel label, std::string_view url) override;
  BackendResult<> do_set_focus(WindowLabel label) override;
  BackendResult<std::string> do_window_title(WindowLabel label) override;
  void do_eval_script(std::string_view webview_label, std::string js) override;
  BackendResult<> do_open_with_default_handler(std::string_view url) override;
  void do_post_to_main(std::function<void()> task) override;
  bool do_on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  int do_run_event_loop() override;
  void do_request_exit(int status) override;

  void record(Request::Kind kind, std::string_view target, std::string_view value);
  bool has_window(std::string_view label) const;

  Options options_;
  std::thread::id main_thread_;
  BackendHost* host_ = nullptr;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Request> requests_;
  std::vector<std::string> init_scripts_;
  std::vector<std::pair<std::string, std::string>> windows_;  ///< label, title
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exit_status_;
};

}  // namespace shell::testing
