#include "platform/windows/window/window_win32.hpp"

#include <commctrl.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/windows/window/theme_win32.hpp"
#include "platform/windows/support/text_win32.hpp"

namespace platform::windows {
namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

template <class Fn>
Fn user32_function(const char* name) {
  HMODULE module = GetModuleHandleW(L"user32.dll");
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

struct Resize {
  int width;
  int height;
};

// Outer size for an inner size of width x height logical pixels at `dpi`.
Resize outer_size(double width, double height, DWORD style, DWORD ex_style, unsigned dpi) {
  RECT r{0, 0, static_cast<LONG>(std::lround(width * dpi / 96.0)),
         static_cast<LONG>(std::lround(height * dpi / 96.0))};
  // The frame's thickness depends on the DPI too; the DPI-aware variant
  // exists from Windows 10 1607 on.
  static const AdjustForDpiFn adjust_for_dpi = user32_function<AdjustForDpiFn>("AdjustWindowRectExForDpi");
  if (adjust_for_dpi != nullptr) {
    adjust_for_dpi(&r, style, FALSE, ex_style, dpi);
  } else {
    AdjustWindowRectEx(&r, style, FALSE, ex_style);
  }
  return {r.right - r.left, r.bottom - r.top};
}

// Declared by the headers only for Windows 7 and later targets.
constexpr UINT kDpiChangedMessage = 0x02E0;
constexpr UINT_PTR kFrameSubclassId = 1;

// The frame's own behaviour, kept apart from the class procedure (which the
// backend owns) as a subclass, so that it stays with every window made here.
// The subclass's data: whether the window follows a dark setting.
LRESULT CALLBACK frame_subclass(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR dark) {
  switch (message) {
    case WM_ERASEBKGND: {
      // What shows before the view is there, and around it while it
      // resizes: the setting's colour, not the class's white.
      const ThemeColour c = theme_background(dark != 0);
      HDC dc = reinterpret_cast<HDC>(wparam);
      RECT client{};
      GetClientRect(window, &client);
      SetDCBrushColor(dc, RGB(c.r, c.g, c.b));
      FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
      return 1;
    }
    case kDpiChangedMessage: {
      // Keep the logical size when the window moves to a monitor of another
      // scale: the system suggests the rectangle.
      const auto* r = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(window, &frame_subclass, kFrameSubclassId);
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace

HICON icon_from_rgba(const shell::RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = static_cast<LONG>(image.width);
  header.bV5Height = -static_cast<LONG>(image.height);  // top-down rows
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits,
                                   nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (color == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    // Icons take straight (not premultiplied) alpha, in BGRA order.
    out[i + 0] = image.rgba[i + 2];
    out[i + 1] = image.rgba[i + 1];
    out[i + 2] = image.rgba[i + 0];
    out[i + 3] = image.rgba[i + 3];
  }
  // The mask is ignored for 32-bit colour with alpha, but must exist.
  HBITMAP mask = CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
  DeleteObject(color);
  if (mask != nullptr) DeleteObject(mask);
  return icon;
}

base::Expected<void, std::string> register_window_class(WNDPROC procedure) {
  static const DWORD error = [procedure]() -> DWORD {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    // The system's arrow: the one cursor this program loads, and not from
    // its own module.
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClassName;
    return RegisterClassExW(&wc) != 0 ? 0 : GetLastError();
  }();
  if (error != 0) return base::Unexpected("registering the window class failed: " + describe_error(error));
  return {};
}

void apply_window_theme(HWND window, bool dark) {
  apply_caption_theme(window, dark);
  SetWindowSubclass(window, &frame_subclass, kFrameSubclassId, dark ? 1 : 0);
  InvalidateRect(window, nullptr, TRUE);
}

unsigned window_dpi(HWND window) {
  static const GetDpiForWindowFn get_dpi = user32_function<GetDpiForWindowFn>("GetDpiForWindow");
  if (get_dpi != nullptr) {
    if (const UINT dpi = get_dpi(window); dpi != 0) return dpi;
  }
  HDC dc = GetDC(window);
  const int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
  if (dc != nullptr) ReleaseDC(window, dc);
  return dpi > 0 ? static_cast<unsigned>(dpi) : 96u;
}

base::Expected<HWND, std::string> create_top_level_window(const config::WindowConfig& cfg, HICON icon,
                                                          void* user_data) {
  // A window without decorations is a bare popup: no caption, no system
  // menu. (Windows draws the drop shadow of a decorated window itself, so
  // `shadow` has nothing to switch for ours.)
  DWORD style = (cfg.decorations ? (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU) : WS_POPUP) | WS_CLIPCHILDREN;
  if (cfg.resizable) style |= WS_THICKFRAME;
  if (cfg.maximizable) style |= WS_MAXIMIZEBOX;
  if (cfg.minimizable) style |= WS_MINIMIZEBOX;
  // A tool window has no taskbar button.
  DWORD ex_style = cfg.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
  if (cfg.always_on_top) ex_style |= WS_EX_TOPMOST;

  const std::wstring title = widen(cfg.title);
  // Created hidden at a place of the system's choosing; the size follows
  // once the window knows its monitor's DPI.
  HWND window = CreateWindowExW(ex_style, kWindowClassName, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr),
                                nullptr);
  if (window == nullptr) return base::Unexpected("creating the window failed: " + describe_error(GetLastError()));
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(user_data));
  SetWindowSubclass(window, &frame_subclass, kFrameSubclassId, 0);
  // Before the window first shows, so its caption and background never
  // flash the other colour.
  apply_window_theme(window, apps_use_dark_theme());
  if (!cfg.closable) EnableMenuItem(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  if (icon != nullptr) {
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
  if (cfg.content_protected) {
    // Excluded from screen capture where the system knows that (Windows 10
    // 2004 and later); older systems only black the window out.
    // Looked up by name: the image's minimum version (6.0) predates it.
    using SetDisplayAffinityFn = BOOL(WINAPI*)(HWND, DWORD);
    static const SetDisplayAffinityFn set_affinity = user32_function<SetDisplayAffinityFn>("SetWindowDisplayAffinity");
    constexpr DWORD kMonitorOnly = 0x01;         // WDA_MONITOR
    constexpr DWORD kExcludeFromCapture = 0x11;  // WDA_EXCLUDEFROMCAPTURE
    if (set_affinity != nullptr && !set_affinity(window, kExcludeFromCapture)) set_affinity(window, kMonitorOnly);
  }
  const Resize size = outer_size(cfg.width, cfg.height, style, ex_style, window_dpi(window));
  SetWindowPos(window, nullptr, 0, 0, size.width, size.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (cfg.center) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
      const RECT& work = monitor.rcWork;
      SetWindowPos(window, nullptr, work.left + (work.right - work.left - size.width) / 2,
                   work.top + (work.bottom - work.top - size.height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  show_top_level_window(window, cfg);
  return window;
}

void show_top_level_window(HWND window, const config::WindowConfig& cfg) {
  if (!cfg.visible) return;
  int show = cfg.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  if (!cfg.focus) show = cfg.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNOACTIVATE;
  if (cfg.fullscreen) {
    // Full screen: a bare popup covering its whole monitor.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
      const RECT& area = monitor.rcMonitor;
      SetWindowLongPtrW(window, GWL_STYLE, (GetWindowLongPtrW(window, GWL_STYLE) & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
      SetWindowPos(window, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
      show = cfg.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE;
    }
  }
  ShowWindow(window, show);
  if (cfg.always_on_bottom) SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (cfg.focus && !cfg.always_on_bottom) SetForegroundWindow(window);
  UpdateWindow(window);
}

}  // namespace platform::windows
