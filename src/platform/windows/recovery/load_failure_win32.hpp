// The message page and the recovery of the web view of window `main` when
// a top-level navigation fails at the network level (decisions in
// shell/policy/load_recovery.hpp).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/windows/support/handles_win32.hpp"
#include "platform/windows/engine/webview2_sdk_win32.hpp"
#include "shell/policy/load_recovery.hpp"
#include "platform/windows/view/view_context_win32.hpp"
#include "shell/view_parts.hpp"

namespace platform::windows {

/// Cancels an interface-change notification (CancelMibChangeNotify2, which
/// waits for a callback in progress).
void cancel_interface_notification(HANDLE notification);
using NotificationHandle = UniqueHandle<HANDLE, &cancel_interface_notification>;

/// Watches the view's top-level navigations and the system's interface
/// changes. Frame navigations have events of their own, which it does not
/// watch, so a failed frame or sub-resource changes nothing.
///
/// The engine keeps a back entry for the failed address (its error page) and
/// one for the message page after it. A retry goes back to the failed entry
/// instead of adding a third, so that after the recovery Back leaves the
/// page as if the failure had not happened.
class LoadFailureWin32 : public shell::ViewPart {
 public:
  /// Queues a task for the thread that owns the view.
  using PostToMain = std::function<void(std::function<void()>)>;

  /// Whether a failed address gets the message page and retries, or the
  /// plain page (BackendHost::is_service_address).
  using IsService = std::function<bool(std::string_view url)>;

  /// Subscribes to the view's NavigationStarting, NavigationCompleted and
  /// ContentLoading and to interface changes; the window owns the retry
  /// timer. Nothing to do in a view whose settings ask for no message page
  /// (WindowConfig::service_window).
  static shell::BackendResult<std::unique_ptr<LoadFailureWin32>> attach(ViewContextWin32& context);
  ~LoadFailureWin32() override;
  LoadFailureWin32(const LoadFailureWin32&) = delete;
  LoadFailureWin32& operator=(const LoadFailureWin32&) = delete;

  /// True while the message page is the committed document.
  bool showing_message() const { return recovery_.showing_message(); }

 private:
  LoadFailureWin32(HWND window, ComPtr<ICoreWebView2> view, PostToMain post, IsService is_service);
  void on_starting(ICoreWebView2NavigationStartingEventArgs* args);
  void on_completed(ICoreWebView2NavigationCompletedEventArgs* args);
  void on_content(ICoreWebView2ContentLoadingEventArgs* args);
  void retry_now();
  void network_changed();
  void retry(const std::string& address);
  void start_timer(UINT ms);
  void stop_timer();
  static void CALLBACK on_timer(HWND window, UINT message, UINT_PTR id, DWORD time);

  HWND window_;
  ComPtr<ICoreWebView2> view_;
  PostToMain post_;
  IsService is_service_;
  NotificationHandle interface_notification_;
  // Tells queued network tasks whether this object still exists.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::map<std::uint64_t, std::string> addresses_;  // navigation id -> address, until it completes
  bool expect_message_ = false;     // NavigateToString was called; its navigation has not started
  std::uint64_t message_navigation_ = 0;
  std::uint64_t error_page_navigation_ = 0;  // the last navigation the engine showed its error page for
  bool behind_message_ = false;  // the entry before the shown message page is the failed address
  bool going_back_ = false;      // GoBack was asked for; its navigation has not started
  bool timer_ = false;
  shell::LoadRecovery recovery_;
  // Last, so they end first.
  EventSubscription starting_, completed_, content_;
};

}  // namespace platform::windows
