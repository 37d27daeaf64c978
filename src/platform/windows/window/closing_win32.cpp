#include "platform/windows/window/closing_win32.hpp"

#include <string>

#include "platform/windows/support/text_win32.hpp"

namespace platform::windows {
namespace {

// Only a web document can have a beforeunload handler that matters; the
// message page and a blank page close at once (a navigation from
// about:blank to the close address would not even start: it only changes
// the fragment).
bool may_ask(ICoreWebView2* view) {
  LPWSTR source = nullptr;
  if (FAILED(view->get_Source(&source))) return false;
  const std::wstring address = take_co_string(source);
  return address.rfind(L"http://", 0) == 0 || address.rfind(L"https://", 0) == 0;
}

}  // namespace

shell::BackendResult<std::unique_ptr<ClosingWin32>> ClosingWin32::attach(ViewContextWin32& context) {
  std::unique_ptr<ClosingWin32> self(new ClosingWin32(context.window, context.view));
  ClosingWin32* raw = self.get();
  const HRESULT hr = subscribe(
      raw->starting_, raw->view_, &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
      make_handler<ICoreWebView2NavigationStartingEventHandler>(
          [raw](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            if (!raw->asking_) return S_OK;
            LPWSTR uri = nullptr;
            if (FAILED(args->get_Uri(&uri)) || take_co_string(uri) != kCloseAddress) return S_OK;
            // The page let go. The window goes from the message loop, not
            // from inside the engine's event.
            args->put_Cancel(TRUE);
            raw->asking_ = false;
            raw->agreed_ = true;
            PostMessageW(raw->window_, WM_CLOSE, 0, 0);
            return S_OK;
          }));
  if (FAILED(hr)) return refused("NavigationStarting", hr);
  context.closing = raw;
  return self;
}

ClosingWin32::~ClosingWin32() = default;

bool ClosingWin32::may_close() {
  if (agreed_ || !may_ask(view_.get())) return true;
  // Asked again (the user clicks close while the page's dialog is up, or
  // after they chose to stay): the engine shows at most one dialog.
  if (FAILED(view_->Navigate(kCloseAddress))) return true;
  asking_ = true;
  return false;
}

}  // namespace platform::windows
