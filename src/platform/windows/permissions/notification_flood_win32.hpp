// A page's desktop notifications held to a few a second per origin (the
// rule in shell/policy/notification_rate.hpp), where the runtime reports
// them (NotificationReceived, ICoreWebView2_24): the engine shows those let
// through; the rest are taken from it (Handled) and never shown, and told
// in one "N more" notification of the program's own, a balloon of a
// notification-area icon that lives while one is due or shown.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/windows/engine/webview2_sdk_win32.hpp"
#include "platform/windows/view/view_context_win32.hpp"
#include "shell/backend.hpp"
#include "shell/policy/notification_rate.hpp"
#include "shell/view_parts.hpp"

namespace platform::windows {

class NotificationFloodWin32 : public shell::ViewPart {
 public:
  /// Holds the view's notifications; nothing to do when the runtime does
  /// not report them (then the engine shows every one). The view's window
  /// owns the notice's icon.
  static shell::BackendResult<std::unique_ptr<NotificationFloodWin32>> attach(ViewContextWin32& context);
  ~NotificationFloodWin32() override;
  NotificationFloodWin32(const NotificationFloodWin32&) = delete;
  NotificationFloodWin32& operator=(const NotificationFloodWin32&) = delete;

 private:
  explicit NotificationFloodWin32(HWND window) : window_(window) {}
  void on_notification(ICoreWebView2NotificationReceivedEventArgs* args);
  void arm();
  void due();
  void notify(const shell::NotificationRate::Summary& summary);
  static void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD);

  HWND window_;
  EventSubscription received_;
  shell::NotificationRate rate_;
  UINT_PTR timer_ = 0;
  bool icon_ = false;  // the notice's icon is in the notification area
};

}  // namespace platform::windows
