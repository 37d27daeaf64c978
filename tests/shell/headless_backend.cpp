/*
 * A test backend that never opens a window: each request the shell makes is appended under `mu_`
 * to `requests_`, stamped with whether it came from the constructing thread, and created windows
 * are kept as label and title pairs. Work handed to `do_post_to_main` waits in `tasks_` until
 * `drain` or `do_run_event_loop` runs it. The loop ends when `do_request_exit` or
 * `close_all_windows` sets `exit_status_`, or with -1 after `idle_timeout` without work. `do_init`
 * must succeed before `call` or `host()` are used, since it is what sets `host_`.
 */
#include "headless_backend.hpp"

#include <algorithm>

namespace shell::testing {

// The default Options give a working backend with a ten-second idle timeout.
HeadlessBackend::HeadlessBackend() : HeadlessBackend(Options{}) {}
HeadlessBackend::HeadlessBackend(Options options)
    : options_(std::move(options)), main_thread_(std::this_thread::get_id()) {}

// A copy is returned under the lock, so a caller on another thread gets a consistent snapshot
// while recording continues.
std::vector<HeadlessBackend::Request> HeadlessBackend::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<HeadlessBackend::Request> HeadlessBackend::requests(Request::Kind kind) const {
  std::lock_guard lock(mu_);
  std::vector<Request> out;
  std::copy_if(requests_.begin(), requests_.end(), std::back_inserter(out),
               [&](const Request& r) { return r.kind == kind; });
  return out;
}

std::vector<std::string> HeadlessBackend::init_scripts() const {
  std::lock_guard lock(mu_);
  return init_scripts_;
}

void HeadlessBackend::record(Request::Kind kind, std::string_view target, std::string_view value) {
  std::lock_guard lock(mu_);
  // `on_main` is taken at record time, so a request made from a worker thread shows up with false.
  requests_.push_back({kind, std::string(target), std::string(value), do_on_main_thread()});
}

bool HeadlessBackend::has_window(std::string_view label) const {
  std::lock_guard lock(mu_);
  return std::any_of(windows_.begin(), windows_.end(), [&](const auto& w) { return w.first == label; });
}

// Requires a successful init, since `host_` is used without a check; the answer has to come
// synchronously inside on_page_call, and an answer that is deferred or given twice becomes a
// rejection naming the count.
CallResult HeadlessBackend::call(std::string command, std::string payload, std::string origin, std::string window,
                                 std::string webview) {
  std::optional<CallResult> answer;
  int answers = 0;
  host_->on_page_call(PageCall{std::move(command), std::move(payload), std::move(origin), std::move(window),
                               std::move(webview)},
                      [&](CallResult r) {
                        ++answers;
                        answer = std::move(r);
                      });
  if (answers != 1) return CallResult::reject("headless backend: the call was answered " + std::to_string(answers) + " times");
  return *answer;
}

// Each task is taken under the lock but run without it, so a task may post further tasks or record
// requests without deadlocking, and those newly posted tasks are also run before the queue is
// empty.
void HeadlessBackend::drain() {
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(mu_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void HeadlessBackend::close_all_windows() {
  std::lock_guard lock(mu_);
  // Clearing the windows and setting status 0 under the lock, then notifying, wakes a waiting
  // event loop so it returns 0.
  windows_.clear();
  exit_status_ = 0;
  cv_.notify_all();
}

BackendResult<> HeadlessBackend::do_init(BackendHost& host) {
  // An init failure returns before `host_` is set, so `initialised()` stays false.
  if (options_.init_error) return base::Unexpected(BackendError{BackendError::Kind::kEngineFailed, *options_.init_error});
  host_ = &host;
  return {};
}

void HeadlessBackend::do_add_init_script(std::string js) {
  std::lock_guard lock(mu_);
  init_scripts_.push_back(std::move(js));
}

BackendResult<> HeadlessBackend::do_create_window(const config::WindowConfig& cfg,
                                                                    std::string_view url, const RgbaImage&) {
  // The failure check comes before recording, so a failed creation leaves no request and no window
  // behind.
  if (options_.create_window_error) {
    return base::Unexpected(BackendError{options_.create_window_error_kind, *options_.create_window_error});
  }
  record(Request::Kind::kCreateWindow, cfg.label, url);
  std::lock_guard lock(mu_);
  windows_.emplace_back(std::string(cfg.label), std::string(cfg.title));
  return {};
}

BackendResult<> HeadlessBackend::do_navigate(WindowLabel label, std::string_view url) {
  // The navigation is recorded before the window check and the configured error, so even a failed
  // navigation appears in `requests()`.
  record(Request::Kind::kNavigate, label, url);
  if (!has_window(label)) return base::Unexpected(BackendError{BackendError::Kind::kNotFound, "no window " + std::string(label)});
  if (options_.navigate_error) return base::Unexpected(BackendError{BackendError::Kind::kSystemFailed, *options_.navigate_error});
  return {};
}

BackendResult<> HeadlessBackend::do_set_focus(WindowLabel label) {
  record(Request::Kind::kFocus, label, "");
  if (!has_window(label)) return base::Unexpected(BackendError{BackendError::Kind::kNotFound, "no window " + std::string(label)});
  if (options_.focus_error) return base::Unexpected(BackendError{BackendError::Kind::kSystemFailed, *options_.focus_error});
  return {};
}

BackendResult<std::string> HeadlessBackend::do_window_title(WindowLabel label) {
  std::lock_guard lock(mu_);
  // The first window with a matching label gives the title.
  for (const auto& [l, title] : windows_) {
    if (l == label) return title;
  }
  return base::Unexpected(BackendError{BackendError::Kind::kNotFound, "no window " + std::string(label)});
}

void HeadlessBackend::do_eval_script(std::string_view webview_label, std::string js) {
  record(Request::Kind::kEvalScript, webview_label, js);
}

BackendResult<> HeadlessBackend::do_open_with_default_handler(std::string_view url) {
  record(Request::Kind::kOpen, "", url);
  if (options_.open_error) return base::Unexpected(BackendError{BackendError::Kind::kSystemFailed, *options_.open_error});
  return {};
}

void HeadlessBackend::do_post_to_main(std::function<void()> task) {
  std::lock_guard lock(mu_);
  tasks_.push_back(std::move(task));
  cv_.notify_all();
}

// Runs every queued task with the lock released, then ends on a pending exit status, or else waits
// for new work; a wait of `idle_timeout` (10000 ms by default) with neither work nor exit returns
// -1.
int HeadlessBackend::do_run_event_loop() {
  std::unique_lock lock(mu_);
  while (true) {
    while (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
    // The status is read only once the queue is empty, so tasks queued before the exit request
    // still run; exchange clears it so a later run does not end at once.
    if (exit_status_) return *std::exchange(exit_status_, std::nullopt);
    if (!cv_.wait_for(lock, options_.idle_timeout, [&] { return !tasks_.empty() || exit_status_; })) return -1;
  }
}

void HeadlessBackend::do_request_exit(int status) {
  std::lock_guard lock(mu_);
  exit_status_ = status;
  cv_.notify_all();
}

}  // namespace shell::testing
