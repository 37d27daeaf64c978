#include "platform/windows/window/fullscreen_win32.hpp"

namespace platform::windows {
namespace {

constexpr LONG_PTR kFrameStyles = WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr LONG_PTR kFrameExStyles = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE;
constexpr UINT kFrameChanged = SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;

}  // namespace

shell::BackendResult<std::unique_ptr<FullScreenWin32>> FullScreenWin32::attach(ViewContextWin32& context) {
  ComPtr<ICoreWebView2> view = context.view;
  auto self = std::make_unique<FullScreenWin32>(context.window);
  FullScreenWin32* raw = self.get();
  const HRESULT hr = subscribe(
      raw->changed_, view, &ICoreWebView2::add_ContainsFullScreenElementChanged,
      &ICoreWebView2::remove_ContainsFullScreenElementChanged,
      make_handler<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
          [raw](ICoreWebView2* sender, IUnknown*) -> HRESULT {
            BOOL on = FALSE;
            if (SUCCEEDED(sender->get_ContainsFullScreenElement(&on))) raw->set(on != FALSE);
            return S_OK;
          }));
  if (FAILED(hr)) return refused("ContainsFullScreenElementChanged", hr);
  raw->view_ = std::move(view);
  return self;
}

FullScreenWin32::~FullScreenWin32() = default;

void FullScreenWin32::set(bool on) {
  if (on == active_) return;
  if (on) {
    enter();
  } else {
    leave();
  }
}

void FullScreenWin32::enter() {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  placement_ = WINDOWPLACEMENT{};
  placement_.length = sizeof placement_;
  if (!GetWindowPlacement(window_, &placement_)) return;
  style_ = GetWindowLongPtrW(window_, GWL_STYLE);
  ex_style_ = GetWindowLongPtrW(window_, GWL_EXSTYLE);
  active_ = true;
  // A maximised window is taken out of that state (without the system's
  // restore step, which would show the normal bounds first): the placement
  // kept above puts it back.
  SetWindowLongPtrW(window_, GWL_STYLE, (style_ & ~(kFrameStyles | WS_MAXIMIZE)) | WS_POPUP);
  SetWindowLongPtrW(window_, GWL_EXSTYLE, ex_style_ & ~kFrameExStyles);
  const RECT& area = monitor.rcMonitor;
  SetWindowPos(window_, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top, kFrameChanged);
}

void FullScreenWin32::leave() {
  active_ = false;
  // The style without the maximised bit first, so that the placement's
  // show command maximises the window again, with its normal bounds kept
  // for the next restore.
  SetWindowLongPtrW(window_, GWL_STYLE, style_ & ~WS_MAXIMIZE);
  SetWindowLongPtrW(window_, GWL_EXSTYLE, ex_style_);
  SetWindowPos(window_, nullptr, 0, 0, 0, 0, kFrameChanged | SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPlacement(window_, &placement_);
}

}  // namespace platform::windows
