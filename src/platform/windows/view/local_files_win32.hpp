// The embedded files of one WebView2 view, answered from memory for every
// request to the local origin.
#pragma once

#include <windows.h>

#include <string>

#include "base/expected.hpp"
#include "platform/windows/engine/webview2_sdk_win32.hpp"
#include "shell/backend.hpp"

namespace platform::windows {

class LocalFilesWin32 {
 public:
  LocalFilesWin32() = default;
  LocalFilesWin32(const LocalFilesWin32&) = delete;
  LocalFilesWin32& operator=(const LocalFilesWin32&) = delete;
  ~LocalFilesWin32() { detach(); }

  /// Serves `local_origin`'s files in `view` through `host`. Where the
  /// runtime can say so, frames' requests are served as well as the top
  /// document's.
  base::Expected<void, std::string> attach(ComPtr<ICoreWebView2> view, ComPtr<ICoreWebView2Environment> environment,
                                           std::string local_origin, shell::BackendHost* host);
  void detach();

 private:
  void on_resource(ICoreWebView2WebResourceRequestedEventArgs* args);

  ComPtr<ICoreWebView2> view_;
  ComPtr<ICoreWebView2Environment> environment_;
  std::string local_origin_;
  shell::BackendHost* host_ = nullptr;
  EventRegistrationToken resource_{};
  bool subscribed_ = false;
};

}  // namespace platform::windows
