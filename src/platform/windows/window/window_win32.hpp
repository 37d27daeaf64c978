// The top-level window of the Windows backend, without its web view.
#pragma once

#include <windows.h>

#include <string>

#include "config/app_config.hpp"
#include "base/expected.hpp"
#include "shell/backend.hpp"

namespace platform::windows {

/// A 32-bit icon made from raw RGBA pixels (rows top to bottom), or nullptr.
/// Made at run time, so the program loads no icon resource of its own.
HICON icon_from_rgba(const shell::RgbaImage& image);

/// Registers the window class once per process.
base::Expected<void, std::string> register_window_class(WNDPROC procedure);

/// Creates a window from its settings: the standard frame, the title, an
/// inner size in logical pixels scaled to the window's monitor, placed by the
/// system, `icon` for the title bar and the task switcher. `user_data` is
/// stored in GWLP_USERDATA before the first size message.
base::Expected<HWND, std::string> create_top_level_window(const config::WindowConfig& cfg, HICON icon,
                                                          void* user_data);

/// Shows a window made by create_top_level_window as its settings say
/// (nothing when they ask for an invisible one): maximised or not, focused
/// or not.
void show_top_level_window(HWND window, const config::WindowConfig& cfg);

/// Follows the apps' dark or light setting: the caption, and the colour the
/// window paints behind its view. Made windows start with the setting read
/// at their creation.
void apply_window_theme(HWND window, bool dark);

/// The DPI of the monitor a window is on (96 when the system cannot tell).
unsigned window_dpi(HWND window);

/// The window's class name.
inline constexpr const wchar_t* kWindowClassName = L"HarumonaWindow";

}  // namespace platform::windows
