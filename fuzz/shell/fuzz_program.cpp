/*
 * Builds the program that the fuzz targets drive. start_program runs the real builder with a
 * FuzzBackend that records window requests instead of acting on them. It then runs the event loop
 * once and returns a Program holding the app, a pointer to the backend and the sampling history.
 * Queued tasks run only in drain, so targets clear the requests, act, drain, and then compare the
 * recorded list. Program::call sends one page call and insists on exactly one answer.
 */
#include "fuzz_program.hpp"

#include <algorithm>
#include <array>

#include "main/startup.hpp"
#include "shell/context.hpp"

namespace fuzz_support {
namespace {

bool has(const std::vector<std::string>& windows, std::string_view label) {
  return std::find(windows.begin(), windows.end(), label) != windows.end();
}

// The context is read-only and the same for every input: assembled once.
std::shared_ptr<const shell::Context> shared_context() {
  // The static is built on the first call and shared by every later input. Every file lookup
  // serves the same one-line HTML page, and the default icon is a 32x32 RGBA buffer (32 * 32 * 4
  // bytes).
  static const std::shared_ptr<const shell::Context> context = [] {
    static const std::array<std::uint8_t, 32 * 32 * 4> icon{};
    shell::ContextSources sources;
    sources.files = [](std::string_view) {
      return std::optional<shell::ServedAsset>(shell::ServedAsset{"<!doctype html>", "text/html"});
    };
    sources.default_icon = shell::RgbaImage{icon, 32, 32};
    auto built = shell::assemble_context(sources);
    check(built.has_value());
    return std::make_shared<const shell::Context>(std::move(*built));
  }();
  return context;
}

}  // namespace

void FuzzBackend::drain() {
  // Each task is popped before it runs, so any task it queues is run within the same drain. The
  // loop returns only once the queue is empty.
  while (!tasks_.empty()) {
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    task();
  }
}

shell::BackendResult<> FuzzBackend::do_init(shell::BackendHost& host) {
  host_ = &host;
  return {};
}

shell::BackendResult<> FuzzBackend::do_create_window(const config::WindowConfig& cfg,
                                                                std::string_view url, const shell::RgbaImage&) {
  requests_.push_back({Request::Kind::kCreateWindow, std::string(cfg.label), std::string(url)});
  windows_.emplace_back(cfg.label);
  return {};
}

shell::BackendResult<> FuzzBackend::do_navigate(shell::WindowLabel label, std::string_view url) {
  // The request is recorded before the label check, so a navigation to an unknown window still
  // shows in requests() while failing with kNotFound.
  requests_.push_back({Request::Kind::kNavigate, std::string(label), std::string(url)});
  if (!has(windows_, label)) return base::Unexpected(shell::BackendError{shell::BackendError::Kind::kNotFound, "no such window"});
  return {};
}

shell::BackendResult<> FuzzBackend::do_set_focus(shell::WindowLabel label) {
  requests_.push_back({Request::Kind::kFocus, std::string(label), ""});
  if (!has(windows_, label)) return base::Unexpected(shell::BackendError{shell::BackendError::Kind::kNotFound, "no such window"});
  return {};
}

// Reading a title records no request, so it never affects the lists the targets compare.
shell::BackendResult<std::string> FuzzBackend::do_window_title(shell::WindowLabel label) {
  if (!has(windows_, label)) return base::Unexpected(shell::BackendError{shell::BackendError::Kind::kNotFound, "no such window"});
  return std::string("title");
}

void FuzzBackend::do_deliver_event(std::string_view webview_label, std::string message) {
  requests_.push_back({Request::Kind::kDeliverEvent, std::string(webview_label), std::move(message)});
}

shell::BackendResult<> FuzzBackend::do_open_with_default_handler(std::string_view url) {
  requests_.push_back({Request::Kind::kOpen, "", std::string(url)});
  return {};
}

int FuzzBackend::do_run_event_loop() {
  drain();
  return 0;
}

shell::CallResult Program::call(std::string command, std::string payload, std::string origin, std::string window) {
  std::optional<shell::CallResult> answer;
  int answers = 0;
  // The webview label is copied before window is moved into the call.
  std::string webview = window;
  app.handle_page_call(shell::PageCall{std::move(command), std::move(payload), std::move(origin), std::move(window),
                                       std::move(webview)},
                       [&](shell::CallResult r) {
                         ++answers;
                         answer = std::move(r);
                       });
  // The answer callback must run exactly once before handle_page_call returns. A deferred or
  // repeated answer traps here.
  check(answers == 1);
  return *answer;
}

std::unique_ptr<Program> start_program(std::vector<std::string> args, activity::DesktopProbes& probes) {
  std::shared_ptr<activity::SnapshotHistory> history;
  program::StartupSeams platform;
  platform.args = args;
  platform.probes = &probes;
  platform.start_sampling = [&history](std::shared_ptr<activity::SnapshotHistory> h) { history = std::move(h); };
  // Sleeping does nothing and spawn runs its step inline, so sign-in's delayed steps happen inside
  // the handler that started them.
  platform.sign_in.sleep = [](std::chrono::milliseconds) {};
  platform.sign_in.spawn = [](std::function<void()> step) -> base::Expected<void, std::string> {
    step();
    return {};
  };

  shell::Builder builder = program::make_builder(platform);
  auto backend = std::make_unique<FuzzBackend>();
  // The raw pointer is taken before ownership of the backend moves into the built app.
  FuzzBackend* raw = backend.get();
  auto built = std::move(builder).build(shared_context(), std::move(args), std::move(backend));
  check(built.has_value());
  auto program = std::make_unique<Program>(std::move(*built), raw);
  // The event loop is the backend's own, which just drains the task queue.
  check(program->app.run_return() == 0);
  // This check relies on the setup hook having handed over its history through start_sampling.
  check(history != nullptr);
  program->history = std::move(history);
  return program;
}

}  // namespace fuzz_support
