/*
 * Keeps a page's notifications to a rate set by shell::NotificationRate, and only where the
 * runtime has ICoreWebView2_24; otherwise attach succeeds with no part. Each notification's sender
 * origin goes to the rate. Notifications it allows are left for the engine to show; the rest are
 * marked handled and counted. A thread timer is armed for the rate's next due time. When it fires,
 * each due summary is shown as a balloon on a tray icon that is added the first time one is
 * needed. The destructor ends the subscription, kills the timer and removes the icon.
 */
#include "platform/windows/permissions/notification_flood_win32.hpp"

#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

#include "config/app_config.hpp"
#include "platform/windows/backend/observer_win32.hpp"
#include "platform/windows/page/page_channel_rules.hpp"
#include "platform/windows/support/text_win32.hpp"

namespace platform::windows {
namespace {

// Add, modify and delete all name the icon by this id together with window_, so they address the
// same icon.
constexpr UINT kIconId = 0x4e31;

// A thread timer's callback gets no context: the floods by timer, all on
// the main thread.
std::map<UINT_PTR, NotificationFloodWin32*>& timers() {
  static std::map<UINT_PTR, NotificationFloodWin32*> t;
  return t;
}

// The text is truncated to N-1 characters and always terminated: for example, 200 characters
// copied into a 128-element field keep 127 plus the terminator.
template <std::size_t N>
void copy_text(wchar_t (&to)[N], const std::string& text) {
  const std::wstring wide = widen(text);
  const std::size_t n = std::min(wide.size(), N - 1);
  std::copy_n(wide.begin(), n, to);
  to[n] = L'\0';
}

}  // namespace

shell::BackendResult<std::unique_ptr<NotificationFloodWin32>> NotificationFloodWin32::attach(
    ViewContextWin32& context) {
  auto view24 = context.view.query<ICoreWebView2_24>();
  // A runtime without the interface gets no part and no error.
  if (!view24) return std::unique_ptr<NotificationFloodWin32>();
  std::unique_ptr<NotificationFloodWin32> self(new NotificationFloodWin32(context.window));
  NotificationFloodWin32* raw = self.get();
  const HRESULT hr = subscribe(raw->received_, view24, &ICoreWebView2_24::add_NotificationReceived,
                               &ICoreWebView2_24::remove_NotificationReceived,
                               make_handler<ICoreWebView2NotificationReceivedEventHandler>(
                                   [raw](ICoreWebView2*, ICoreWebView2NotificationReceivedEventArgs* args) -> HRESULT {
                                     raw->on_notification(args);
                                     return S_OK;
                                   }));
  if (FAILED(hr)) return refused("NotificationReceived", hr);
  return self;
}

NotificationFloodWin32::~NotificationFloodWin32() {
  // The subscription is ended first, so no notification can arrive and arm a new timer while the
  // others are torn down.
  received_.end();
  if (timer_ != 0) {
    KillTimer(nullptr, timer_);
    // Once this pointer is erased, a WM_TIMER still queued for the id finds no entry and kills the
    // timer instead.
    timers().erase(timer_);
  }
  if (icon_) {
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window_;
    icon.uID = kIconId;
    Shell_NotifyIconW(NIM_DELETE, &icon);
  }
}

void NotificationFloodWin32::on_notification(ICoreWebView2NotificationReceivedEventArgs* args) {
  LPWSTR sender = nullptr;
  const std::string origin = SUCCEEDED(args->get_SenderOrigin(&sender)) ? origin_of_source(narrow(take_co_string(sender)))
                                                                       : std::string("null");
  if (rate_.on_notification(origin, shell::NotificationRate::Clock::now()) == shell::NotificationRate::Verdict::kShow) {
    return;  // the engine shows it
  }
  // Taken from the engine and never shown: counted in the next notice.
  args->put_Handled(TRUE);
  // The timer is re-armed after each folded notification, so the timer always follows the rate's
  // current next due time.
  arm();
}

void NotificationFloodWin32::arm() {
  if (timer_ != 0) {
    KillTimer(nullptr, timer_);
    timers().erase(timer_);
    timer_ = 0;
  }
  const auto next = rate_.next_due();
  // When nothing is pending, no timer is left running.
  if (!next) return;
  const auto wait =
      std::chrono::duration_cast<std::chrono::milliseconds>(*next - shell::NotificationRate::Clock::now()).count();
  // The wait is clamped at zero and given one extra millisecond, so the timer fires at or after
  // the due time even though the cast truncates. For example, a due time 250.4 ms ahead gives 251
  // ms, and one already past gives 1 ms.
  timer_ = SetTimer(nullptr, 0, static_cast<UINT>(std::max<long long>(wait, 0) + 1), &NotificationFloodWin32::on_timer);
  // If SetTimer fails, timer_ stays 0 and the pending summaries wait until the next folded
  // notification arms again.
  if (timer_ != 0) timers()[timer_] = this;
}

void CALLBACK NotificationFloodWin32::on_timer(HWND, UINT, UINT_PTR id, DWORD) {
  // Thread timers repeat, so a timer that no longer belongs to any flood is killed here to stop it
  // firing.
  const auto it = timers().find(id);
  if (it == timers().end()) {
    KillTimer(nullptr, id);
    return;
  }
  it->second->due();
}

void NotificationFloodWin32::due() {
  for (const auto& summary : rate_.take_due(shell::NotificationRate::Clock::now())) notify(summary);
  // Re-arming kills this repeating timer and sets a new one only if summaries are still pending.
  arm();
}

void NotificationFloodWin32::notify(const shell::NotificationRate::Summary& summary) {
  // The observer is told before the icon is touched, even when no icon can be shown.
  if (ObserverWin32* o = observer()) o->notifications_folded(summary.origin, summary.folded);
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof icon;
  icon.hWnd = window_;
  icon.uID = kIconId;
  if (!icon_) {
    // The window's own icon (the program loads no resources).
    icon.uFlags = NIF_TIP;
    icon.hIcon = reinterpret_cast<HICON>(SendMessageW(window_, WM_GETICON, ICON_SMALL, 0));
    if (icon.hIcon == nullptr) icon.hIcon = reinterpret_cast<HICON>(GetClassLongPtrW(window_, GCLP_HICONSM));
    if (icon.hIcon != nullptr) icon.uFlags |= NIF_ICON;
    copy_text(icon.szTip, std::string(config::kProductName));
    icon_ = Shell_NotifyIconW(NIM_ADD, &icon) != FALSE;
    // icon_ stays false, so the next notice tries to add the icon again.
    if (!icon_) return;  // no notification area (no shell): nothing to tell it in
  }
  // Plain text only: the origin and a count, nothing else of the page's.
  icon.uFlags = NIF_INFO;
  icon.dwInfoFlags = NIIF_INFO;
  copy_text(icon.szInfoTitle, shell::folded_notice_title(summary.origin));
  copy_text(icon.szInfo, shell::folded_notice_body(summary.folded));
  Shell_NotifyIconW(NIM_MODIFY, &icon);
}

}  // namespace platform::windows
