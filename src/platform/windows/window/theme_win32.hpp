// The apps' dark or light setting (Settings > Personalisation > Colours),
// and what follows it: the window's caption and the colour the window and
// its view show before a page paints, so a dark page does not flash white.
#pragma once

#include <windows.h>

namespace platform::windows {

/// True when the apps' setting is dark: AppsUseLightTheme is 0 under
/// HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize.
/// Light when the value is missing (systems before Windows 10 1809).
bool apps_use_dark_theme();

/// True for the WM_SETTINGCHANGE the system sends when that setting (or
/// the accent colour) changed: its lParam names "ImmersiveColorSet".
bool is_theme_change(LPARAM lparam);

/// The background of the window and the view for the setting.
struct ThemeColour {
  BYTE r, g, b;
};
ThemeColour theme_background(bool dark);

/// Draws `window`'s caption dark or light (DWMWA_USE_IMMERSIVE_DARK_MODE).
/// Systems without the attribute keep their caption.
void apply_caption_theme(HWND window, bool dark);

}  // namespace platform::windows
