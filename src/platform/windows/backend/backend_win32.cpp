#include "platform/windows/backend/backend_win32.hpp"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "base/fatal.hpp"
#include "platform/windows/window/dpi_awareness_win32.hpp"
#include "platform/windows/engine/engine_start_win32.hpp"
#include "platform/windows/support/handles_win32.hpp"
#include "platform/windows/backend/observer_win32.hpp"
#include "platform/windows/page/page_channel_rules.hpp"
#include "platform/windows/permissions/permissions_win32.hpp"
#include "platform/windows/profile/profile_win32.hpp"
#include "platform/windows/engine/engine_runtime_win32.hpp"
#include "platform/windows/view/webview_win32.hpp"
#include "platform/windows/window/theme_win32.hpp"
#include "platform/windows/view/link_notice_win32.hpp"
#include "platform/windows/update/updates_win32.hpp"
#include "shell/page_protocol.hpp"
#include "platform/windows/support/text_win32.hpp"
#include "platform/windows/window/window_win32.hpp"

namespace platform::windows {
namespace {

using Kind = shell::BackendError::Kind;

constexpr UINT kRunTasksMessage = WM_APP + 1;
constexpr const wchar_t* kTaskWindowClass = L"HarumonaTasks";

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK task_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace

// The environment's NewBrowserVersionAvailable for as long as this lives:
// an Evergreen update installed a new runtime beside the running one.
class RuntimeUpdateWatch {
 public:
  RuntimeUpdateWatch(const ComPtr<ICoreWebView2Environment>& environment, std::function<void()> updated) {
    // Without the event (an older runtime) nothing is noticed: the next
    // start looks the runtime up anyway.
    (void)subscribe(subscription_, environment, &ICoreWebView2Environment::add_NewBrowserVersionAvailable,
                    &ICoreWebView2Environment::remove_NewBrowserVersionAvailable,
                    make_handler<ICoreWebView2NewBrowserVersionAvailableEventHandler>(
                        [updated = std::move(updated)](ICoreWebView2Environment*, IUnknown*) {
                          updated();
                          return S_OK;
                        }));
  }

 private:
  EventSubscription subscription_;
};

BackendWin32::BackendWin32(RuntimeLookup lookup, MissingRuntimeNotice notice)
    : lookup_(std::move(lookup)), notice_(std::move(notice)) {}

BackendWin32::~BackendWin32() {
  release_engine();
  const auto windows = std::exchange(windows_, {});
  for (const auto& [label, window] : windows) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
  updates_.reset();
  task_window_.reset();
  icon_.reset();
  if (com_initialised_) CoUninitialize();
}

// Closing the last window ends the event loop.
void BackendWin32::window_destroyed(HWND window) {
  const auto it = std::find_if(windows_.begin(), windows_.end(), [window](const auto& e) { return e.second == window; });
  if (it == windows_.end()) return;
  if (auto view = views_.find(it->first); view != views_.end()) {
    view->second->close();
    views_.erase(view);
  }
  windows_.erase(it);
  if (windows_.empty()) PostQuitMessage(0);
}

WebViewWin32* BackendWin32::view_of(HWND window) const {
  for (const auto& [label, w] : windows_) {
    if (w != window) continue;
    auto it = views_.find(label);
    return it == views_.end() ? nullptr : it->second.get();
  }
  return nullptr;
}

void BackendWin32::run_tasks() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(tasks_mutex_);
    tasks.swap(tasks_);
  }
  for (auto& task : tasks) task();
}

shell::BackendResult<> BackendWin32::do_init(shell::BackendHost& host) {
  host_ = &host;
  main_thread_ = GetCurrentThreadId();
  make_process_dpi_aware();
  // The engine's objects are apartment-threaded and answer on this
  // thread's message loop.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) {
    return shell::backend_error(Kind::kSystemFailed, "initialising COM failed (" + describe_hresult(com) + ")");
  }
  if (com == RPC_E_CHANGED_MODE) {
    return shell::backend_error(Kind::kSystemFailed, "the main thread is already in a multi-threaded COM apartment");
  }
  com_initialised_ = true;
  if (auto r = register_window_class(&window_procedure); !r) return shell::with_kind(Kind::kSystemFailed, r);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &task_procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kTaskWindowClass;
  if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return shell::backend_error(Kind::kSystemFailed,
                                "registering the task window class failed: " + describe_error(GetLastError()));
  }
  // A message-only window carries tasks posted from other threads; a
  // thread message would be lost while a modal loop (a dialog, a resize)
  // runs.
  task_window_.reset(CreateWindowExW(0, kTaskWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     GetModuleHandleW(nullptr), nullptr));
  if (!task_window_) {
    return shell::backend_error(Kind::kSystemFailed, "creating the task window failed: " + describe_error(GetLastError()));
  }
  SetWindowLongPtrW(task_window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  updates_ = std::make_unique<UpdatesWin32>([this](std::function<void()> task) { do_post_to_main(std::move(task)); });
  return {};
}

std::string BackendWin32::do_local_origin() const { return windows::local_origin(config::kMainWindow.use_https_scheme); }

// Kept for views made later, and given to the views that exist.
void BackendWin32::do_add_init_script(std::string js) {
  for (auto& [label, view] : views_) view->add_script(js);
  init_scripts_.push_back(std::move(js));
}

shell::BackendResult<> BackendWin32::do_create_window(const config::WindowConfig& cfg, std::string_view url,
                                        const shell::RgbaImage& icon) {
  if (find(cfg.label) != nullptr) {
    return shell::backend_error(Kind::kAlreadyExists, "a window labelled " + std::string(cfg.label) + " already exists");
  }
  // The runtime is looked up before anything is shown: without it there
  // is no window to show, only the dialog.
  const std::optional<RuntimeLocation> runtime = lookup_();
  if (!runtime) {
    notice_();
    return shell::backend_error(Kind::kNoRuntime, kRuntimeMissingError);
  }
  runtime_ = *runtime;
  if (!icon_) icon_.reset(icon_from_rgba(icon));
  // The test build may change the window's settings (observer_win32.hpp).
  config::WindowConfig settings = cfg;
  if (ObserverWin32* o = observer()) o->window_config(settings);
  // The window shows at once, with its background, while the engine starts.
  auto window = create_top_level_window(settings, icon_.get(), this);
  if (!window) return shell::backend_error(Kind::kSystemFailed, window.error());
  const std::string label(cfg.label);
  windows_[label] = *window;
  configs_[label] = settings;
  start_urls_[label] = std::string(url);

  shell::BackendResult<> engine;
  if (!environment_) engine = make_environment(*runtime, cfg);
  auto view = engine ? make_view(label) : base::Unexpected(engine.error());
  if (!view) {
    // Closed by the user during the wait (the window is gone, or the quit
    // it caused is pending): not a failure of the engine.
    const bool closed = windows_.find(label) == windows_.end() || quit_pending();
    if (windows_.erase(label) > 0) {
      SetWindowLongPtrW(*window, GWLP_USERDATA, 0);
      DestroyWindow(*window);
    }
    // A failed start ends the process without destructors: let go of
    // the engine now.
    if (views_.empty()) {
      runtime_update_.reset();
      environment_.reset();
    }
    if (closed) return shell::backend_error(Kind::kClosed, view.error().message);
    return shell::backend_error(Kind::kEngineFailed, view.error().message);
  }
  views_[label] = *view;
  if (settings.service_window && updates_) updates_->attach(*window);
  if (cfg.visible && cfg.focus) (*view)->focus();
  if (auto navigated = (*view)->navigate(std::string(url)); !navigated) {
    release_engine();
    return navigated;
  }
  return {};
}

// One set of answers for the profile; a private profile keeps them for
// the run only.
std::shared_ptr<PermissionsWin32> BackendWin32::permissions_for(const config::WindowConfig& cfg) {
  if (!permissions_) {
    std::wstring folder;
    if (!cfg.incognito) {
      if (auto f = user_data_folder()) folder = *f;
    }
    permissions_ = std::make_shared<PermissionsWin32>(
        host_, folder, [this](std::function<void()> task) { do_post_to_main(std::move(task)); });
  }
  return permissions_;
}

shell::BackendResult<std::shared_ptr<WebViewWin32>> BackendWin32::make_view(const std::string& label) {
  // The user may have closed the window while the engine was starting.
  const auto window = windows_.find(label);
  if (window == windows_.end()) {
    return shell::backend_error(Kind::kClosed, "the window was closed while the web view was being created");
  }
  WebViewWin32::Setup setup;
  setup.window = window->second;
  setup.config = &configs_.at(label);
  setup.environment = environment_.get();
  setup.host = host_;
  setup.backend = this;
  setup.local_origin = do_local_origin();
  setup.permissions = permissions_for(configs_.at(label));
  setup.scripts.push_back(shell::page_object_script(web_message_transport()));
  setup.scripts.insert(setup.scripts.end(), init_scripts_.begin(), init_scripts_.end());
  setup.crashes = restart_.policy(label);
  setup.restart_engine = restart_.reporter(label);
  return WebViewWin32::create(setup);
}

// New views for the same windows, from a new environment on the same user
// data folder, each loading what EngineRestart's rule says.
void BackendWin32::restart_engine(const std::string& reporter, shell::CrashRecovery::Decision decision) {
  if (!runtime_) return;
  std::map<std::string, EngineRestart::Load> plans;
  for (auto& [l, view] : views_) {
    plans[l] = EngineRestart::after_restart(l == reporter, decision, view->address());
    view->close();
  }
  views_.clear();
  runtime_update_.reset();
  environment_.reset();
  auto give_up = [this](const std::string& error) {
    // Asked to quit while waiting: the loop ends as asked.
    if (quit_pending()) return;
    release_engine();
    base::fatal("the web engine could not be started again: " + error);
  };
  // Looked up again, as at start: an Evergreen update during the session
  // installs a new version and removes the old one's folder once no
  // process of it runs, which the exit just made true.
  if (auto again = lookup_()) runtime_ = *again;
  if (auto made = make_environment(*runtime_, configs_.at(reporter)); !made) return give_up(made.error().message);
  for (auto& [l, plan] : plans) {
    auto window = windows_.find(l);
    if (window == windows_.end()) continue;  // closed meanwhile
    auto view = make_view(l);
    if (!view) return give_up(view.error().message);
    views_[l] = *view;
    if (plan.first_address) {
      if (auto navigated = (*view)->navigate(start_urls_[l]); !navigated) return give_up(navigated.error().message);
    } else {
      (*view)->carry_out(plan.decision);
    }
    if (GetForegroundWindow() == window->second && !IsIconic(window->second)) (*view)->focus();
  }
}

shell::BackendResult<> BackendWin32::make_environment(const RuntimeLocation& runtime, const config::WindowConfig& cfg) {
  auto folder = user_data_folder();
  if (!folder) return shell::backend_error(Kind::kSystemFailed, folder.error());
  auto wait = std::make_shared<Completion<ICoreWebView2Environment>>();
  auto handler = completion_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(wait);
  // Extensions are an environment option; the window settings say whether.
  auto options = ComPtr<IUnknown>::adopt(make_environment_options(cfg.browser_extensions_enabled));
  if (auto started = create_environment(runtime, *folder, options.get(), handler.get()); !started) {
    return shell::with_kind(Kind::kEngineFailed, started);
  }
  const auto bound = engine_start_bound();
  if (const Waited waited = wait_in_message_loop(wait->done, bound); waited != Waited::done) {
    return shell::backend_error(waited == Waited::quit ? Kind::kNotReady : Kind::kEngineFailed,
                                unfinished_step(waited, "creating the WebView2 environment", bound));
  }
  if (FAILED(wait->result) || !wait->value) {
    return shell::backend_error(Kind::kEngineFailed, "creating the WebView2 environment failed (" +
                            describe_hresult(FAILED(wait->result) ? wait->result : E_POINTER) + ")");
  }
  environment_ = std::move(wait->value);
  // Taken quietly: the running engine goes on with its version, and the
  // next environment (after a browser-process exit, or the next start) is
  // made from the runtime found then, the new one.
  runtime_update_ = std::make_unique<RuntimeUpdateWatch>(environment_, [this] {
    if (auto again = lookup_()) runtime_ = *again;
  });
  return {};
}

shell::BackendResult<> BackendWin32::do_navigate(shell::WindowLabel label, std::string_view url) {
  WebViewWin32* view = find_view(label);
  if (view == nullptr) return shell::backend_error(Kind::kNotFound, "no window labelled " + std::string(label));
  return view->navigate(std::string(url));
}

shell::BackendResult<> BackendWin32::do_set_focus(shell::WindowLabel label) {
  HWND window = find(label);
  if (window == nullptr) return shell::backend_error(Kind::kNotFound, "window not found: " + std::string(label));
  // A minimised window stays where the user put it.
  if (!IsWindowVisible(window)) return shell::backend_error(Kind::kNotReady, "the window is not visible");
  if (IsIconic(window)) return shell::backend_error(Kind::kNotReady, "the window is minimised");
  SetForegroundWindow(window);
  if (WebViewWin32* view = find_view(label)) {
    view->focus();
  } else {
    SetFocus(window);
  }
  return {};
}

shell::BackendResult<std::string> BackendWin32::do_window_title(shell::WindowLabel label) {
  HWND window = find(label);
  if (window == nullptr) return shell::backend_error(Kind::kNotFound, "window not found: " + std::string(label));
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return narrow(text);
}

void BackendWin32::do_deliver_event(std::string_view webview_label, std::string message) {
  // The engine's objects belong to the main thread; an event emitted
  // elsewhere is delivered from there.
  if (!do_on_main_thread()) {
    do_post_to_main([this, label = std::string(webview_label), message = std::move(message)]() mutable {
      do_deliver_event(label, std::move(message));
    });
    return;
  }
  if (WebViewWin32* view = find_view(webview_label)) view->post_event(message);
}

shell::BackendResult<> BackendWin32::do_open_with_default_handler(std::string_view url) {
  // ShellExecute would also start programs and open folders: only the
  // link kinds the opener hands over get through.
  const std::string lower = base::ascii_lowercase(url.substr(0, std::min<std::size_t>(url.size(), 8)));
  const bool allowed = lower.starts_with("http://") || lower.starts_with("https://") ||
                       lower.starts_with("mailto:") || lower.starts_with("tel:");
  if (!allowed) return shell::backend_error(Kind::kNotAllowed, "not an http, https, mailto or tel address");
  const std::wstring wide = widen(url);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) {
    return shell::backend_error(Kind::kSystemFailed, "opening the address failed (ShellExecute " + std::to_string(result) + ")");
  }
  return {};
}

void BackendWin32::do_show_unopened_link(shell::WindowLabel label, std::string_view address, std::string_view) {
  platform::windows::show_unopened_link(find(label), address);
}

void BackendWin32::do_post_to_main(std::function<void()> task) {
  {
    std::lock_guard lock(tasks_mutex_);
    tasks_.push_back(std::move(task));
  }
  if (task_window_) PostMessageW(task_window_.get(), kRunTasksMessage, 0, 0);
}

bool BackendWin32::do_on_main_thread() const { return GetCurrentThreadId() == main_thread_; }

int BackendWin32::do_run_event_loop() {
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
    if (got == -1) {
      release_engine();
      return 1;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The process ends right after the loop, without destructors: the
  // engine's objects are let go of here.
  release_engine();
  // The window has closed: an update the user chose to restart for runs
  // now, and waits for this process to end before it replaces its files.
  if (updates_) updates_->after_exit();
  return static_cast<int>(message.wParam);
}

// A WM_QUIT waits in the queue (a wait in the message loop put it back
// for the outer loop).
bool BackendWin32::quit_pending() {
  MSG quit;
  return PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

void BackendWin32::release_engine() {
  for (auto& [label, view] : views_) view->close();
  views_.clear();
  {
    std::lock_guard lock(tasks_mutex_);
    tasks_.clear();  // queued replies hold no engine object, but may hold views
  }
  runtime_update_.reset();
  environment_.reset();
}

void BackendWin32::do_request_exit(int status) {
  if (do_on_main_thread()) {
    PostQuitMessage(status);
  } else {
    do_post_to_main([status] { PostQuitMessage(status); });
  }
}

WebViewWin32* BackendWin32::find_view(shell::WindowLabel label) const {
  auto it = views_.find(std::string(label));
  return it == views_.end() ? nullptr : it->second.get();
}

HWND BackendWin32::find(shell::WindowLabel label) const {
  auto it = windows_.find(std::string(label));
  return it == windows_.end() ? nullptr : it->second;
}
namespace {

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* backend = reinterpret_cast<BackendWin32*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_CLOSE:
      // The page's beforeunload handler has its say first.
      if (WebViewWin32* view = backend != nullptr ? backend->view_of(window) : nullptr) {
        if (!view->may_close()) return 0;
      }
      break;
    case WM_DESTROY:
      if (backend != nullptr) backend->window_destroyed(window);
      return 0;
    case WM_SIZE:
      // Also what a DPI change ends in: the frame resizes the window.
      if (WebViewWin32* view = backend != nullptr ? backend->view_of(window) : nullptr) view->resize(wparam == SIZE_MINIMIZED);
      break;
    case WM_COMMAND:
      if (WebViewWin32* view = backend != nullptr ? backend->view_of(window) : nullptr) {
        if (view->on_command(wparam)) return 0;
      }
      break;
    case WM_TIMER:
      if (WebViewWin32* view = backend != nullptr ? backend->view_of(window) : nullptr) {
        if (view->on_timer(wparam)) return 0;
      }
      break;
    case WM_MOVE:
    case WM_MOVING:
      if (WebViewWin32* view = backend != nullptr ? backend->view_of(window) : nullptr) view->parent_moved();
      break;
    case WM_SETTINGCHANGE:
      // The user switched the apps between dark and light while we run.
      if (is_theme_change(lparam)) {
        const bool dark = apps_use_dark_theme();
        apply_window_theme(window, dark);
        if (WebViewWin32* view = backend != nullptr ? backend->view_of(window) : nullptr) view->follow_theme(dark);
      }
      break;
    case WM_SETFOCUS:
      // Keyboard input belongs to the page when the window is activated.
      if (WebViewWin32* view = backend != nullptr ? backend->view_of(window) : nullptr) {
        if (!IsIconic(window)) view->focus();
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK task_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTasksMessage) {
    if (auto* backend = reinterpret_cast<BackendWin32*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      backend->run_tasks();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

std::unique_ptr<shell::Backend> make_win32_backend(RuntimeLookup lookup, MissingRuntimeNotice notice) {
  return std::make_unique<BackendWin32>(std::move(lookup), std::move(notice));
}

std::unique_ptr<shell::Backend> make_win32_backend() {
  return make_win32_backend([] { return locate_runtime(system_runtime_sources()); },
                            [] { show_missing_runtime_dialog(); });
}

}  // namespace platform::windows

namespace shell {

std::unique_ptr<Backend> make_platform_backend() { return platform::windows::make_win32_backend(); }

}  // namespace shell
