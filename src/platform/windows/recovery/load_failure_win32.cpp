// Before windows.h (which the own header includes): winsock2.h must come
// first, or windows.h pulls in the old winsock.h it conflicts with.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include "platform/windows/recovery/load_failure_win32.hpp"

#include <utility>

#include "platform/windows/recovery/load_error_win32.hpp"
#include "platform/windows/support/text_win32.hpp"
#include "shell/policy/failure_page.hpp"

namespace platform::windows {

void cancel_interface_notification(HANDLE notification) { CancelMibChangeNotify2(notification); }

shell::BackendResult<std::unique_ptr<LoadFailureWin32>> LoadFailureWin32::attach(ViewContextWin32& context) {
  if (!context.settings.service_window) return std::unique_ptr<LoadFailureWin32>();
  shell::BackendHost* host = context.host;
  std::unique_ptr<LoadFailureWin32> self(
      new LoadFailureWin32(context.window, context.view, context.poster(), [host](std::string_view url) {
        return host != nullptr && host->is_service_address(url);
      }));
  LoadFailureWin32* raw = self.get();
  HRESULT hr = subscribe(raw->starting_, raw->view_, &ICoreWebView2::add_NavigationStarting,
                         &ICoreWebView2::remove_NavigationStarting,
                         make_handler<ICoreWebView2NavigationStartingEventHandler>(
                             [raw](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
                               raw->on_starting(args);
                               return S_OK;
                             }));
  if (SUCCEEDED(hr)) {
    hr = subscribe(raw->completed_, raw->view_, &ICoreWebView2::add_NavigationCompleted,
                   &ICoreWebView2::remove_NavigationCompleted,
                   make_handler<ICoreWebView2NavigationCompletedEventHandler>(
                       [raw](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
                         raw->on_completed(args);
                         return S_OK;
                       }));
  }
  if (SUCCEEDED(hr)) {
    hr = subscribe(raw->content_, raw->view_, &ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
                   make_handler<ICoreWebView2ContentLoadingEventHandler>(
                       [raw](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) -> HRESULT {
                         raw->on_content(args);
                         return S_OK;
                       }));
  }
  if (FAILED(hr)) return refused("the navigation events", hr);
  // Any interface or address change may be the network coming back; the
  // recovery ignores it unless the message page is showing. The callback
  // runs on a system thread, so it only queues the work. Without the
  // notification (it can fail) the timer still retries.
  auto on_change = [](PVOID target, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE type) {
    if (type == MibInitialNotification) return;
    auto* me = static_cast<LoadFailureWin32*>(target);
    me->post_([me, alive = me->alive_] {
      if (*alive) me->network_changed();
    });
  };
  if (NotifyIpInterfaceChange(AF_UNSPEC, on_change, raw, FALSE, raw->interface_notification_.put()) != NO_ERROR) {
    raw->interface_notification_.release();  // nothing was registered
  }
  return self;
}

LoadFailureWin32::LoadFailureWin32(HWND window, ComPtr<ICoreWebView2> view, PostToMain post, IsService is_service)
    : window_(window), view_(std::move(view)), post_(std::move(post)), is_service_(std::move(is_service)) {}

LoadFailureWin32::~LoadFailureWin32() {
  // Waits for a callback in progress, so none runs past this point.
  interface_notification_.reset();
  *alive_ = false;
  stop_timer();
}

void LoadFailureWin32::on_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  UINT64 id = 0;
  LPWSTR uri = nullptr;
  if (FAILED(args->get_NavigationId(&id)) || FAILED(args->get_Uri(&uri))) return;
  std::string address = narrow(take_co_string(uri));
  // The navigation NavigateToString started (reported as about:blank or a
  // data: URL) is the message page.
  if (expect_message_ && !shell::is_network_address(address)) {
    expect_message_ = false;
    message_navigation_ = id;
  }
  if (std::exchange(going_back_, false)) {
    // The retry going back to the failed entry.
  } else if (behind_message_ && recovery_.showing_message() && address == recovery_.failed_address()) {
    // The message page's Retry link: the same retry, without a new entry.
    args->put_Cancel(TRUE);
    post_([this, alive = alive_] {
      if (*alive) retry_now();
    });
  }
  addresses_[id] = std::move(address);
}

void LoadFailureWin32::on_content(ICoreWebView2ContentLoadingEventArgs* args) {
  BOOL error_page = FALSE;
  UINT64 id = 0;
  if (SUCCEEDED(args->get_IsErrorPage(&error_page)) && error_page && SUCCEEDED(args->get_NavigationId(&id))) {
    error_page_navigation_ = id;
  }
}

void LoadFailureWin32::on_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  BOOL success = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  if (FAILED(args->get_NavigationId(&id)) || FAILED(args->get_IsSuccess(&success))) return;
  args->get_WebErrorStatus(&status);
  int http = 0;
  if (auto args2 = ComPtr<ICoreWebView2NavigationCompletedEventArgs>(args)
                       .query<ICoreWebView2NavigationCompletedEventArgs2>()) {
    args2->get_HttpStatusCode(&http);
  }
  std::string address;
  if (auto it = addresses_.find(id); it != addresses_.end()) {
    address = std::move(it->second);
    addresses_.erase(it);
  }

  if (message_navigation_ != 0 && id == message_navigation_) {
    message_navigation_ = 0;
    // The message page stands for the failed address.
    recovery_.on_committed(recovery_.failed_address());
    // The entry before it is the failed address' error page.
    behind_message_ = true;
    return;
  }
  if (!success) {
    const auto failure = classify_navigation_error(static_cast<int>(status), http);
    if (failure && shell::is_network_address(address) && error_page_navigation_ != id) {
      // Nothing replaced the page the user was on: the engine reports a
      // navigation whose answer is a file as a failed one (before its
      // DownloadStarting) and commits no error page for it. The page stays,
      // and a retry that became a download ends the recovery. (The engine's
      // error page is on by default; the program never turns it off.)
      behind_message_ = false;
      if (recovery_.on_download(address)) stop_timer();
      return;
    }
    if (failure && shell::is_network_address(address) && !(is_service_ && is_service_(address))) {
      // Not the service: the plain page of fixed text, and no retry. A
      // document of its own like the message page (opaque origin).
      behind_message_ = false;
      view_->NavigateToString(widen(shell::plain_failure_page_html()).c_str());
      return;
    }
    if (failure && shell::is_network_address(address)) {
      behind_message_ = false;
      const auto plan = recovery_.on_failure(address, *failure);
      // A document of its own, not content for the failed address: its
      // Source is about:blank, so the sender of any message from it has an
      // opaque origin, which the access rule admits to nothing.
      expect_message_ = true;
      if (FAILED(view_->NavigateToString(widen(plan.page_html).c_str()))) expect_message_ = false;
      start_timer(static_cast<UINT>(plan.retry_after.count()));
      return;
    }
    // Cancelled or stopped: no document came of it. An HTTP error status
    // did commit the server's page.
    if (http == 0) return;
  }
  behind_message_ = false;
  if (recovery_.on_committed(address)) stop_timer();
}

void LoadFailureWin32::retry_now() {
  if (auto address = recovery_.network_available()) {
    stop_timer();
    retry(*address);
  }
}

void LoadFailureWin32::network_changed() { retry_now(); }

void LoadFailureWin32::retry(const std::string& address) {
  // Back to the failed address' own entry, which loads it again; Reload()
  // would load the message page (about:blank) again.
  if (behind_message_ && SUCCEEDED(view_->GoBack())) {
    going_back_ = true;
    return;
  }
  view_->Navigate(widen(address).c_str());
}

void LoadFailureWin32::start_timer(UINT ms) {
  // The object's address is the timer's id: unique on the window, and what
  // the timer procedure needs.
  SetTimer(window_, reinterpret_cast<UINT_PTR>(this), ms, &LoadFailureWin32::on_timer);
  timer_ = true;
}

void LoadFailureWin32::stop_timer() {
  if (timer_) KillTimer(window_, reinterpret_cast<UINT_PTR>(this));
  timer_ = false;
}

void CALLBACK LoadFailureWin32::on_timer(HWND, UINT, UINT_PTR id, DWORD) {
  auto* me = reinterpret_cast<LoadFailureWin32*>(id);
  me->stop_timer();
  if (auto address = me->recovery_.retry_due()) me->retry(*address);
}

}  // namespace platform::windows
