#include "platform/windows/update/updates_win32.hpp"

#include <commctrl.h>

#include <algorithm>
#include <future>
#include <thread>
#include <utility>

#include "base/ascii.hpp"
#include "config/app_config.hpp"
#include "config/version.hpp"
#include "platform/windows/support/handles_win32.hpp"
#include "platform/windows/backend/observer_win32.hpp"
#include "platform/windows/support/text_win32.hpp"

namespace platform::windows {
namespace {

constexpr UINT_PTR kSubclassId = 0x5544;  // "UD"
constexpr UINT_PTR kTimerId = 0x5544;

// Runs `work` on a thread of its own and waits for it at most `bound`: a
// transfer's bound kept here, whatever the network stack does with its own
// (Wine's WinHTTP, for one, keeps waiting for a server that never answers).
// An overdue transfer is left to end by itself; its result is dropped.
template <class T>
std::optional<T> within(std::chrono::milliseconds bound, std::function<T()> work) {
  std::packaged_task<T()> task(std::move(work));
  std::future<T> result = task.get_future();
  std::thread(std::move(task)).detach();
  if (result.wait_for(bound) != std::future_status::ready) return std::nullopt;
  return result.get();
}
// The installer's own uninstall entry (packaging/windows).
constexpr const wchar_t* kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::optional<update::Settings> settings_from(ObserverWin32* watcher) {
  if (watcher != nullptr) {
    if (auto test = watcher->update_settings()) {
      auto made = update::Settings::make(test->manifest_url, test->origin, test->key_hex);
      if (made) return *made;
      return std::nullopt;
    }
  }
  return update::build_settings();
}

shell::SemVer running_version(ObserverWin32* watcher) {
  std::string text(config::kVersion);
  if (watcher != nullptr) {
    if (auto test = watcher->update_settings(); test && !test->running_version.empty()) text = test->running_version;
  }
  // The build's version is checked at configure time; a malformed one
  // would read as 0.0.0 and so never refuse an update.
  auto parsed = shell::SemVer::parse(text);
  return parsed ? *parsed : shell::SemVer{};
}

update::Schedule schedule_from(ObserverWin32* watcher) {
  update::Schedule schedule;
  if (watcher != nullptr) {
    if (auto test = watcher->update_settings()) schedule.first_check = test->first_check;
  }
  return schedule;
}

FetchOptions fetch_options_from(ObserverWin32* watcher) {
  FetchOptions options;
  if (watcher != nullptr) {
    if (auto test = watcher->update_settings()) {
      options.step = test->step;
      options.total = test->step * 4;
      options.allow_http = true;
    }
  }
  return options;
}

std::wstring program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/"));
}

std::wstring lower(std::wstring text) {
  CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  while (!text.empty() && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  return text;
}

}  // namespace

LRESULT CALLBACK updates_subclass(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
  auto* updates = reinterpret_cast<UpdatesWin32*>(data);
  if (message == WM_TIMER && wparam == kTimerId) {
    KillTimer(window, kTimerId);
    updates->check();
    return 0;
  }
  // Before the window's children go: the bar is one of them.
  if (message == WM_DESTROY) updates->detach();
  return DefSubclassProc(window, message, wparam, lparam);
}

bool installed_per_machine(const std::wstring& folder) {
  const std::wstring key = kUninstallKey + widen(config::kIdentifier);
  std::wstring location(MAX_PATH * 2, L'\0');
  DWORD bytes = static_cast<DWORD>(location.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"InstallLocation", RRF_RT_REG_SZ, nullptr, location.data(),
                   &bytes) != ERROR_SUCCESS) {
    return false;
  }
  location.resize(bytes / sizeof(wchar_t));
  while (!location.empty() && location.back() == L'\0') location.pop_back();
  return !folder.empty() && lower(location) == lower(folder);
}

std::wstring update_command_line(const std::wstring& installer, bool per_machine) {
  // /Relaunch: the installer starts the new version when it is done.
  // /AllUsers makes it ask for elevation itself, as an install for
  // everyone does.
  return L"\"" + installer + L"\" /S /Relaunch" + (per_machine ? L" /AllUsers" : L"");
}

UpdatesWin32::UpdatesWin32(Post post)
    : post_(std::move(post)),
      updater_(settings_from(observer()), running_version(observer()), schedule_from(observer())),
      fetch_(fetch_options_from(observer())),
      self_(std::make_shared<UpdatesWin32*>(this)) {}

UpdatesWin32::~UpdatesWin32() {
  *self_ = nullptr;
  detach();
}

update::Updater::Time UpdatesWin32::now() const {
  return std::chrono::duration_cast<update::Updater::Time>(std::chrono::steady_clock::now() - started_);
}

void UpdatesWin32::attach(HWND main_window) {
  if (window_ != nullptr || updater_.phase() == update::Phase::disabled) return;
  window_ = main_window;
  SetWindowSubclass(window_, &updates_subclass, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
  schedule();
}

void UpdatesWin32::detach() {
  if (window_ == nullptr) return;
  KillTimer(window_, kTimerId);
  RemoveWindowSubclass(window_, &updates_subclass, kSubclassId);
  bar_.reset();
  window_ = nullptr;
}

void UpdatesWin32::schedule() {
  if (window_ == nullptr) return;
  const auto due = updater_.next_check();
  if (!due) return;
  const auto wait = std::clamp<long long>((*due - now()).count(), 0, 0x7fffffff);
  SetTimer(window_, kTimerId, static_cast<UINT>(wait), nullptr);
}

void UpdatesWin32::check() {
  if (!updater_.start_check(now())) return schedule();
  const auto* settings = updater_.settings();
  // Blocking transfers, off the window's thread; each bounded by fetch_.
  std::thread([post = post_, self = self_, url = settings->manifest_url, options = fetch_] {
    // An installer left from before (a finished update, a "Later") is of
    // no use any more: each check starts without one.
    if (auto folder = update_folder()) remove_stale_installers(*folder);
    using Bytes = base::Expected<std::string, std::string>;
    Bytes bytes = within<Bytes>(options.total + std::chrono::seconds(1), [url, options] {
                    return fetch_bytes(url, update::kMaxManifestBytes, options);
                  }).value_or(base::Unexpected(std::string("no answer in time")));
    post([self, bytes = std::move(bytes)] {
      if (*self != nullptr) (*self)->manifest_fetched(bytes);
    });
  }).detach();
}

void UpdatesWin32::manifest_fetched(const base::Expected<std::string, std::string>& bytes) {
  if (!bytes) {
    updater_.check_failed();
    trace::update_failed(bytes.error());
    return schedule();
  }
  auto manifest = updater_.manifest_fetched(*bytes);
  if (!manifest) {
    trace::update_refused(manifest.error().message);
    return schedule();
  }
  auto folder = update_folder();
  if (!folder) {
    (void)updater_.download_finished(update::fail(update::ErrorKind::unreadable, folder.error()));
    trace::update_discarded(folder.error());
    return schedule();
  }
  std::thread([post = post_, self = self_, manifest = *manifest, folder = *folder, options = fetch_] {
    // An overdue download goes on to its end: a failed one deletes its
    // file then, a finished one is deleted by the next check.
    Download download = within<Download>(options.total + std::chrono::seconds(1), [manifest, folder, options] {
                          return download_installer(manifest, folder, options);
                        }).value_or(Download{update::fail(update::ErrorKind::unreadable, "the download took too long"), {}});
    post([self, download = std::move(download)] {
      if (*self != nullptr) (*self)->downloaded(download);
    });
  }).detach();
}

void UpdatesWin32::downloaded(const Download& download) {
  auto offer = updater_.download_finished(download.check);
  if (!offer) {
    if (!download.path.empty()) DeleteFileW(download.path.c_str());
    trace::update_discarded(offer.error().message);
    return schedule();
  }
  installer_ = download.path;
  if (window_ == nullptr) return;
  if (!bar_) bar_ = UpdateBarWin32::create(window_, [this] { restart(); }, [this] { later(); });
  if (!bar_) return;
  const std::string version = offer->version.to_string();
  bar_->show(version);
  trace::update_offered(version);
}

void UpdatesWin32::restart() {
  // A second press after the page kept the window open asks again.
  if (updater_.phase() == update::Phase::installing) updater_.restart_refused();
  if (!updater_.restart()) return;
  trace::update_restarting();
  // As the user's own close: the page is asked first (closing_win32).
  PostMessageW(window_, WM_CLOSE, 0, 0);
}

void UpdatesWin32::later() {
  updater_.later();
  if (bar_) bar_->hide();
  trace::update_later();
}

void UpdatesWin32::after_exit() {
  if (updater_.phase() != update::Phase::installing || installer_.empty()) return;
  std::wstring line = update_command_line(installer_, installed_per_machine(program_folder()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(installer_.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process)) {
    KernelHandle thread(process.hThread);
    KernelHandle handle(process.hProcess);
  }
}

}  // namespace platform::windows
