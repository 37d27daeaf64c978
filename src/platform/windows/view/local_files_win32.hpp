// The embedded files of one WebView2 view, answered from memory for every
// request to the local origin.
#pragma once

#include <windows.h>

#include <string>

#include "base/expected.hpp"
#include "platform/windows/engine/webview2_sdk_win32.hpp"
#include "platform/windows/view/view_context_win32.hpp"
#include "shell/view_parts.hpp"
#include "shell/backend.hpp"

namespace platform::windows {

class LocalFilesWin32 : public shell::ViewPart {
 public:
  LocalFilesWin32(const LocalFilesWin32&) = delete;
  LocalFilesWin32& operator=(const LocalFilesWin32&) = delete;
  ~LocalFilesWin32() override;

  /// Serves the local origin's files in the view through the host. Where
  /// the runtime can say so, frames' requests are served as well as the top
  /// document's.
  static shell::BackendResult<std::unique_ptr<LocalFilesWin32>> attach(ViewContextWin32& context);


 private:
  LocalFilesWin32() = default;
  void on_resource(ICoreWebView2WebResourceRequestedEventArgs* args);

  ComPtr<ICoreWebView2> view_;
  ComPtr<ICoreWebView2Environment> environment_;
  std::string local_origin_;
  shell::BackendHost* host_ = nullptr;
  EventSubscription resource_;
};

}  // namespace platform::windows
