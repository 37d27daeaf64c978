/*
 * Builds one WebView2 view from its parts in a fixed order and takes them apart again. compose()
 * joins each part type through join<P>, which hands the shared context to parts_ and turns a
 * refusal into the error compose() returns. The first failure stops the chain, and clear() ends
 * whatever had joined. The context keeps pointers to some joined parts so later parts and the view
 * can reach them, and clear() nulls those pointers before parts_ ends the parts.
 * NavigationRulesWin32, local to this file, cancels navigations through two engine subscriptions.
 */
#include "platform/windows/view/view_composer_win32.hpp"

#include <string>
#include <utility>

#include "platform/windows/downloads/downloads_win32.hpp"
#include "platform/windows/engine/engine_loader_win32.hpp"
#include "platform/windows/page/page_channel_rules.hpp"
#include "platform/windows/page/page_channel_win32.hpp"
#include "platform/windows/permissions/notification_flood_win32.hpp"
#include "platform/windows/permissions/permissions_win32.hpp"
#include "platform/windows/recovery/crash_recovery_win32.hpp"
#include "platform/windows/recovery/hang_bar_win32.hpp"
#include "platform/windows/recovery/load_failure_win32.hpp"
#include "platform/windows/support/text_win32.hpp"
#include "platform/windows/view/local_files_win32.hpp"
#include "platform/windows/view/new_window_win32.hpp"
#include "platform/windows/view/user_actions_win32.hpp"
#include "platform/windows/window/closing_win32.hpp"
#include "platform/windows/window/fullscreen_win32.hpp"

namespace platform::windows {

// Shared by every part that subscribes to the engine; the message reads, for example, "subscribing
// to NavigationStarting failed (…)".
base::Unexpected<shell::BackendError> refused(const char* what, HRESULT hr) {
  return shell::backend_error(shell::BackendError::Kind::kEngineFailed,
                              std::string("subscribing to ") + what + " failed (" + describe_hresult(hr) + ")");
}

namespace {

// The navigation rules: no file: address anywhere, and no local origin in
// a frame of another origin's page.
class NavigationRulesWin32 : public shell::ViewPart {
 public:
  static shell::BackendResult<std::unique_ptr<NavigationRulesWin32>> attach(ViewContextWin32& context) {
    std::unique_ptr<NavigationRulesWin32> part(new NavigationRulesWin32());
    auto refuse_files = make_handler<ICoreWebView2NavigationStartingEventHandler>(
        [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
          LPWSTR uri = nullptr;
          // The navigation is cancelled only when the address can be read and the rule refuses it;
          // if get_Uri fails, the navigation goes ahead.
          if (SUCCEEDED(args->get_Uri(&uri)) && is_blocked_navigation(narrow(take_co_string(uri)))) {
            args->put_Cancel(TRUE);
          }
          return S_OK;
        });
    auto refuse_in_frames = make_handler<ICoreWebView2NavigationStartingEventHandler>(
        [local = context.local_origin](ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
          LPWSTR uri = nullptr;
          LPWSTR top = nullptr;
          if (FAILED(args->get_Uri(&uri))) return S_OK;
          const std::string target = narrow(take_co_string(uri));
          // If the top document's address cannot be read, the frame rule decides with an empty top
          // source.
          const std::string top_source = SUCCEEDED(sender->get_Source(&top)) ? narrow(take_co_string(top)) : "";
          if (is_refused_frame_navigation(target, top_source, local)) args->put_Cancel(TRUE);
          return S_OK;
        });
    HRESULT hr = subscribe(part->navigation_, context.view, &ICoreWebView2::add_NavigationStarting,
                           &ICoreWebView2::remove_NavigationStarting, refuse_files);
    // Returning here destroys `part`, and with it any subscription already made.
    if (FAILED(hr)) return refused("NavigationStarting", hr);
    hr = subscribe(part->frame_navigation_, context.view, &ICoreWebView2::add_FrameNavigationStarting,
                   &ICoreWebView2::remove_FrameNavigationStarting, refuse_in_frames);
    if (FAILED(hr)) return refused("FrameNavigationStarting", hr);
    return part;
  }

 private:
  NavigationRulesWin32() = default;
  EventSubscription navigation_, frame_navigation_;
};

}  // namespace

template <class P>
shell::BackendResult<> ViewComposerWin32::join() {
  // On success parts_ keeps the joined part; on failure its error is moved into the result.
  if (auto joined = parts_.join<P>(context_); !joined) return base::Unexpected(std::move(joined).error());
  return {};
}

shell::BackendResult<> ViewComposerWin32::compose() {
  // In this order: the channel first (the crash recovery tells it of a
  // document's end), the navigation rules before any other navigation
  // handler, the user's actions before the new windows and downloads that
  // spend them, the crash recovery before its hang bar and clock.
  shell::BackendResult<> joined = join<PageChannelWin32>();
  // Each step runs only while every earlier one succeeded, so `joined` carries the first error.
  // For example, if UserActionsWin32 fails, NewWindowWin32 and every later part never attach.
  if (joined) joined = join<NavigationRulesWin32>();
  if (joined) joined = join<UserActionsWin32>();
  if (joined) joined = join<NewWindowWin32>();
  if (joined) joined = join<PermissionsWin32::Watch>();
  if (joined) joined = join<DownloadsWin32>();
  if (joined) joined = join<NotificationFloodWin32>();
  if (joined) joined = join<LocalFilesWin32>();
  if (joined) joined = join<CrashRecoveryWin32>();
  if (joined) joined = join<HangBarWin32>();
  if (joined) joined = join<HangClockWin32>();
  if (joined) joined = join<LoadFailureWin32>();
  if (joined) joined = join<FullScreenWin32>();
  if (joined) joined = join<ClosingWin32>();
  // Parts that joined before the failure end here, so a failed compose leaves nothing subscribed.
  if (!joined) clear();
  return joined;
}

void ViewComposerWin32::clear() {
  // Nothing runs while the parts end; the pointers go first so that
  // nothing can reach a part that has ended.
  context_.channel = nullptr;
  context_.user_actions = nullptr;
  context_.crash_recovery = nullptr;
  context_.hang_bar = nullptr;
  context_.closing = nullptr;
  parts_.clear();
}

}  // namespace platform::windows
