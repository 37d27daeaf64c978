/*
 * Implements shell::Backend on plain Win32 windows and one message loop. do_init records the main
 * thread, registers the window classes and creates a message-only task window that carries `this`
 * in GWLP_USERDATA. Other threads reach the main thread through do_post_to_main: the task is
 * queued under tasks_mutex_, kRunTasksMessage is posted, and task_procedure finds the backend and
 * drains the queue. Top-level windows are kept by label in windows_, and WM_DESTROY removes them
 * through window_procedure. do_create_window checks for the runtime first and shows the notice
 * when it is missing.
 */
#include "platform/windows/backend_win32.hpp"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/windows/dpi_awareness.hpp"
#include "platform/windows/webview_runtime.hpp"
#include "platform/windows/win32_text.hpp"
#include "platform/windows/window_win32.hpp"

namespace platform::windows {
namespace {

// A WM_APP-range message, so it cannot collide with system messages; only task_procedure acts on
// it.
constexpr UINT kRunTasksMessage = WM_APP + 1;
constexpr const wchar_t* kTaskWindowClass = L"HarumonaTasks";

class Win32Backend;

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK task_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

class Win32Backend final : public shell::Backend {
 public:
  Win32Backend(RuntimeLookup lookup, MissingRuntimeNotice notice)
      : lookup_(std::move(lookup)), notice_(std::move(notice)) {}

  // The map is emptied first, and each window's back pointer is cleared, so WM_DESTROY cannot call
  // window_destroyed on a half-destroyed backend or post a quit.
  ~Win32Backend() override {
    const auto windows = std::exchange(windows_, {});
    for (const auto& [label, window] : windows) {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      DestroyWindow(window);
    }
    if (task_window_ != nullptr) DestroyWindow(task_window_);
    if (icon_ != nullptr) DestroyIcon(icon_);
  }

  // Closing the last window ends the event loop.
  void window_destroyed(HWND window) {
    // windows_ is keyed by label, so a handle is found by a linear scan; an unknown handle is
    // ignored.
    const auto it = std::find_if(windows_.begin(), windows_.end(), [window](const auto& e) { return e.second == window; });
    if (it == windows_.end()) return;
    windows_.erase(it);
    // PostQuitMessage(0) makes GetMessageW return 0 with wParam 0, so do_run_event_loop returns 0.
    if (windows_.empty()) PostQuitMessage(0);
  }

  // The queue is swapped out under the lock and run outside it, so a task may post further tasks
  // without deadlocking; those go into the fresh queue and run on the next kRunTasksMessage.
  void run_tasks() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(tasks_mutex_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
  }

 private:
  // main_thread_ is 0 until this runs, so do_on_main_thread is false before init on any thread.
  base::Expected<void, std::string> do_init(shell::BackendHost& host) override {
    host_ = &host;
    main_thread_ = GetCurrentThreadId();
    make_process_dpi_aware();
    if (auto r = register_window_class(&window_procedure); !r) return r;

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &task_procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kTaskWindowClass;
    // An already registered class is accepted, so a later init in the same process still succeeds,
    // because nothing unregisters the class.
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return base::Unexpected("registering the task window class failed: " + describe_error(GetLastError()));
    }
    // A message-only window carries tasks posted from other threads; a
    // thread message would be lost while a modal loop (a dialog, a resize)
    // runs.
    task_window_ = CreateWindowExW(0, kTaskWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    if (task_window_ == nullptr) {
      return base::Unexpected("creating the task window failed: " + describe_error(GetLastError()));
    }
    // task_procedure reads this pointer; until it is set, kRunTasksMessage is answered without
    // running anything.
    SetWindowLongPtrW(task_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return {};
  }

  std::string do_local_origin() const override { return "http://harumona.localhost"; }

  void do_add_init_script(std::string js) override { init_scripts_.push_back(std::move(js)); }

  base::Expected<void, std::string> do_create_window(const config::WindowConfig& cfg, std::string_view,
                                                     const shell::RgbaImage& icon) override {
    // The runtime is looked up before anything is shown: without it there
    // is no window to show, only the dialog.
    const std::optional<std::string> runtime = lookup_();
    // notice_ returns only when the dialog is closed; the fixed kRuntimeMissingError text then
    // lets callers tell this case apart from other failures.
    if (!runtime) {
      notice_();
      return base::Unexpected(std::string(kRuntimeMissingError));
    }
    // The icon is made once, from the first call's image, reused for later windows and destroyed
    // by the destructor.
    if (icon_ == nullptr) icon_ = icon_from_rgba(icon);
    auto window = create_top_level_window(cfg, icon_, this);
    if (!window) return base::Unexpected(window.error());
    // This build carries no WebView2 loader (its SDK is not available to the
    // build), so it cannot embed the runtime it found. Saying so is better
    // than an empty window that pretends to work.
    SetWindowLongPtrW(*window, GWLP_USERDATA, 0);
    DestroyWindow(*window);
    return base::Unexpected("the WebView2 runtime " + *runtime +
                            " is installed, but this build of the program cannot embed it (built without "
                            "the WebView2 SDK)");
  }

  base::Expected<void, std::string> do_navigate(shell::WindowLabel label, std::string_view) override {
    // An unknown label and a known window both fail, with different messages, so callers can tell
    // them apart.
    if (find(label) == nullptr) return base::Unexpected("window not found: " + std::string(label));
    return base::Unexpected(std::string("the window has no web view"));
  }

  base::Expected<void, std::string> do_set_focus(shell::WindowLabel label) override {
    HWND window = find(label);
    if (window == nullptr) return base::Unexpected("window not found: " + std::string(label));
    // A hidden or minimized window is left alone, but the call still reports success.
    if (IsWindowVisible(window) && !IsIconic(window)) {
      SetForegroundWindow(window);
      SetFocus(window);
    }
    return {};
  }

  base::Expected<std::string, std::string> do_window_title(shell::WindowLabel label) override {
    HWND window = find(label);
    if (window == nullptr) return base::Unexpected("window not found: " + std::string(label));
    const int length = GetWindowTextLengthW(window);
    // GetWindowTextLengthW excludes the terminator, so one more slot is allocated; for the title
    // "Abc", length 3 gives a buffer of 4, copied is 3, and the result is "Abc". A failed copy
    // yields "".
    std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return narrow(text);
  }

  void do_eval_script(std::string_view, std::string) override {}

  base::Expected<void, std::string> do_open_with_default_handler(std::string_view url) override {
    // ShellExecute would also start programs and open folders: only the
    // link kinds the opener hands over get through.
    std::string lower(url.substr(0, std::min<std::size_t>(url.size(), 8)));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    const bool allowed = lower.starts_with("http://") || lower.starts_with("https://") ||
                         lower.starts_with("mailto:") || lower.starts_with("tel:");
    if (!allowed) return base::Unexpected("not an http, https, mailto or tel address");
    const std::wstring wide = widen(url);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW signals success with a value above 32; any value of 32 or below is an error
    // code, reported as a number.
    if (result <= 32) return base::Unexpected("opening the address failed (ShellExecute " + std::to_string(result) + ")");
    return {};
  }

  void do_post_to_main(std::function<void()> task) override {
    {
      std::lock_guard lock(tasks_mutex_);
      tasks_.push_back(std::move(task));
    }
    // Before do_init there is no task window: the task stays queued and runs with the batch
    // drained by the next posted message.
    if (task_window_ != nullptr) PostMessageW(task_window_, kRunTasksMessage, 0, 0);
  }

  bool do_on_main_thread() const override { return GetCurrentThreadId() == main_thread_; }

  // GetMessageW returns -1 on error, which gives status 1, and 0 on WM_QUIT, whose wParam carries
  // the status given to PostQuitMessage.
  int do_run_event_loop() override {
    MSG message;
    BOOL got;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
      if (got == -1) return 1;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
  }

  void do_request_exit(int status) override {
    // PostQuitMessage acts on the calling thread's queue, so from another thread it has to run as
    // a task on the main thread.
    if (do_on_main_thread()) {
      PostQuitMessage(status);
    } else {
      do_post_to_main([status] { PostQuitMessage(status); });
    }
  }

  HWND find(shell::WindowLabel label) const {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }

  RuntimeLookup lookup_;
  MissingRuntimeNotice notice_;
  shell::BackendHost* host_ = nullptr;
  DWORD main_thread_ = 0;
  HWND task_window_ = nullptr;
  HICON icon_ = nullptr;
  // Label to top-level window; window_destroyed erases entries, and the last erase ends the loop.
  std::map<std::string, HWND> windows_;
  std::vector<std::string> init_scripts_;
  // Guards tasks_ only, which is the one member touched from other threads.
  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;
};

// Only WM_DESTROY is handled; a null back pointer, once cleared, makes it a no-op.
LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    if (auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      backend->window_destroyed(window);
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK task_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTasksMessage) {
    if (auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      backend->run_tasks();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

// The runtime lookup and the notice are injected so that a caller can replace them.
std::unique_ptr<shell::Backend> make_win32_backend(RuntimeLookup lookup, MissingRuntimeNotice notice) {
  return std::make_unique<Win32Backend>(std::move(lookup), std::move(notice));
}

std::unique_ptr<shell::Backend> make_win32_backend() {
  // The dialog's bool result is dropped, since MissingRuntimeNotice returns nothing.
  return make_win32_backend(&find_webview2_runtime, [] { show_missing_runtime_dialog(); });
}

}  // namespace platform::windows

namespace shell {

// shell's platform factory, which on Windows always yields the Win32 backend with the system
// lookup.
std::unique_ptr<Backend> make_platform_backend() { return platform::windows::make_win32_backend(); }

}  // namespace shell
