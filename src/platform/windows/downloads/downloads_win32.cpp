#include "platform/windows/downloads/downloads_win32.hpp"

#include <string>

#include "platform/windows/page/page_channel_rules.hpp"
#include "platform/windows/support/text_win32.hpp"
#include "platform/windows/view/user_actions_win32.hpp"
#include "shell/policy/download_policy.hpp"

namespace platform::windows {

shell::BackendResult<std::unique_ptr<DownloadsWin32>> DownloadsWin32::attach(ViewContextWin32& context) {
  shell::BackendHost* host = context.host;
  auto view4 = context.view.query<ICoreWebView2_4>();
  if (!view4) return std::unique_ptr<DownloadsWin32>();
  UserActionsWin32* actions = context.user_actions;
  EventSubscription starting;
  const HRESULT hr = subscribe(
      starting, view4, &ICoreWebView2_4::add_DownloadStarting, &ICoreWebView2_4::remove_DownloadStarting,
      make_handler<ICoreWebView2DownloadStartingEventHandler>(
          [host, actions](ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
            // The top document as the engine reports it now: a navigation
            // that became a download leaves the page that started it.
            LPWSTR source = nullptr;
            const std::string top =
                SUCCEEDED(sender->get_Source(&source)) ? origin_of_source(narrow(take_co_string(source))) : "null";
            const bool admitted = host != nullptr && host->admits_origin(top);
            if (shell::decide_download_by_top(top, admitted) != shell::DownloadVerdict::kAllowed) {
              args->put_Cancel(TRUE);
              return S_OK;
            }
            // The engine's gesture, if any, is not told here, and would
            // outlive the click anyway: one download per action of the
            // user's, gesture or not (a chain of <a download> clicks from
            // timers saves one file).
            if (actions != nullptr && !actions->spend(shell::ActionUse::kDownload)) {
              actions->refuse(shell::ActionUse::kDownload);
              args->put_Cancel(TRUE);
            }
            return S_OK;
          }));
  if (FAILED(hr)) return refused("DownloadStarting", hr);
  return std::unique_ptr<DownloadsWin32>(new DownloadsWin32(std::move(starting)));
}

DownloadsWin32::~DownloadsWin32() = default;

}  // namespace platform::windows
