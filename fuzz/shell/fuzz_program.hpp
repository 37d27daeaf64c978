// The real program, assembled for fuzzing: the start-up builder of src/main
// (facilities, collector, dispatcher, setup hook) over a backend without a
// toolkit that records what the shell asks of it. Single-threaded and
// deterministic: the sampling thread is not started (tests run cycles by
// hand) and the sign-in delayed step runs at once, inside the handler.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "activity/collector.hpp"
#include "activity/probes.hpp"
#include "fuzz_check.hpp"
#include "probes_double.hpp"
#include "shell/app.hpp"
#include "shell/backend.hpp"

namespace fuzz_support {

/// The origin the fuzz backend serves its files under (the Linux backend's).
inline constexpr std::string_view kLocalOrigin = "harumona-app://localhost";

/// Records every request; runs queued main-thread work when drained.
class FuzzBackend final : public shell::Backend {
 public:
  struct Request {
    enum class Kind { kCreateWindow, kNavigate, kFocus, kDeliverEvent, kOpen };
    Kind kind;
    std::string target;
    std::string value;
    bool operator==(const Request&) const = default;
  };

  const std::vector<Request>& requests() const { return requests_; }
  void clear_requests() { requests_.clear(); }
  /// Runs the queued main-thread tasks until none is left.
  void drain();
  /// The web view `label` loaded a new document (its page listeners go).
  void reset_document(std::string_view label) { host_->on_document_reset(label); }

 private:
  shell::BackendResult<> do_init(shell::BackendHost& host) override;
  std::string do_local_origin() const override { return std::string(kLocalOrigin); }
  void do_add_init_script(std::string) override {}
  shell::BackendResult<> do_create_window(const config::WindowConfig& cfg, std::string_view url,
                                                     const shell::RgbaImage&) override;
  shell::BackendResult<> do_navigate(shell::WindowLabel label, std::string_view url) override;
  shell::BackendResult<> do_set_focus(shell::WindowLabel label) override;
  shell::BackendResult<std::string> do_window_title(shell::WindowLabel label) override;
  void do_deliver_event(std::string_view webview_label, std::string message) override;
  shell::BackendResult<> do_open_with_default_handler(std::string_view url) override;
  void do_show_unopened_link(shell::WindowLabel, std::string_view, std::string_view) override {}
  void do_post_to_main(std::function<void()> task) override { tasks_.push_back(std::move(task)); }
  bool do_on_main_thread() const override { return true; }
  int do_run_event_loop() override;
  void do_request_exit(int) override {}

  shell::BackendHost* host_ = nullptr;
  std::vector<std::string> windows_;
  std::vector<Request> requests_;
  std::deque<std::function<void()>> tasks_;
};

/// Desktop probes whose answers the fuzz input sets.
using ScriptedProbes = probes_double::ProbesDouble;

/// A started program: the window `main` exists and the setup hook has run.
struct Program {
  shell::App app;
  FuzzBackend* backend = nullptr;
  /// The setup hook's share of the history (what the sampler would own).
  std::shared_ptr<activity::SnapshotHistory> history;

  Program(shell::App a, FuzzBackend* b) : app(std::move(a)), backend(b) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  /// Breaks the cycles of listeners holding the application, so that each
  /// input's program is freed (the fuzzer's leak check would flag it).
  ~Program() { app.shutdown(); }

  /// One page call; traps unless the call is answered exactly once.
  shell::CallResult call(std::string command, std::string payload, std::string origin,
                         std::string window = "main");
};

/// Builds the program as start-up does (program::make_builder) with `args` and
/// `probes`, then runs it up to its event loop, which returns at once.
std::unique_ptr<Program> start_program(std::vector<std::string> args, activity::DesktopProbes& probes);

}  // namespace fuzz_support
