#include "platform/windows/window/theme_win32.hpp"

#include <cwchar>

#include "platform/windows/backend/observer_win32.hpp"

namespace platform::windows {
namespace {

// Named by the SDK only for Windows 11 targets; the value works from
// Windows 10 20H1 on.
constexpr DWORD kUseImmersiveDarkMode = 20;

using DwmSetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

// Looked up at run time: the image imports no dwmapi (and its minimum
// version predates the attribute). Loaded from the system folder only, and
// kept for the process's life like a static import.
DwmSetWindowAttributeFn dwm_set_window_attribute() {
  static const DwmSetWindowAttributeFn fn = [] {
    HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return dwm != nullptr ? reinterpret_cast<DwmSetWindowAttributeFn>(
                                reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")))
                          : nullptr;
  }();
  return fn;
}

}  // namespace

bool apps_use_dark_theme() {
  DWORD light = 1;
  DWORD size = sizeof light;
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return status == ERROR_SUCCESS && light == 0;
}

bool is_theme_change(LPARAM lparam) {
  const auto* area = reinterpret_cast<const wchar_t*>(lparam);
  return area != nullptr && std::wcscmp(area, L"ImmersiveColorSet") == 0;
}

ThemeColour theme_background(bool dark) {
  // The system's own dark app background, and plain white.
  return dark ? ThemeColour{0x20, 0x20, 0x20} : ThemeColour{0xFF, 0xFF, 0xFF};
}

void apply_caption_theme(HWND window, bool dark) {
  HRESULT result = E_NOTIMPL;
  if (const auto set = dwm_set_window_attribute()) {
    const BOOL value = dark ? TRUE : FALSE;
    result = set(window, kUseImmersiveDarkMode, &value, sizeof value);
  }
  if (ObserverWin32* o = observer()) o->caption_theme(window, dark, result);
}

}  // namespace platform::windows
