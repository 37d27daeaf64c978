// Downloads of a Windows view under the core's rule (shell/download_policy.hpp),
// as far as WebView2 reports what the rule needs. DownloadStarting names the
// address and the file, not the frame that started the download nor whether
// the user's gesture did: the program refuses a download while the window's
// top document is not of an admitted origin or no action of the user's is
// left to pay for it, and leaves another site's frame to the engine's own
// rules and its download bar.
#pragma once

#include <memory>

#include "platform/windows/engine/webview2_sdk_win32.hpp"
#include "platform/windows/view/view_context_win32.hpp"
#include "shell/view_parts.hpp"
#include "shell/backend.hpp"

namespace platform::windows {

class DownloadsWin32 : public shell::ViewPart {
 public:
  /// Decides the view's downloads, each paid for by the view's user
  /// actions (joined before this); nothing to do when the runtime has no
  /// DownloadStarting (before ICoreWebView2_4).
  static shell::BackendResult<std::unique_ptr<DownloadsWin32>> attach(ViewContextWin32& context);
  ~DownloadsWin32() override;
  DownloadsWin32(const DownloadsWin32&) = delete;
  DownloadsWin32& operator=(const DownloadsWin32&) = delete;

 private:
  explicit DownloadsWin32(EventSubscription starting) : starting_(std::move(starting)) {}
  EventSubscription starting_;
};

}  // namespace platform::windows
