// The compiled-in application configuration.
//
// Every value here is fixed when the program is built; nothing reads a file,
// registry value or environment variable to change them. The remote service's
// origin is the one build setting (CMake cache variable HARUMONA_REMOTE_ORIGIN),
// generated into remote_origin.hpp in the build tree; the version comes from
// the project's VERSION, generated into version.hpp.
#pragma once

#include <array>
#include <string_view>

#include "config/remote_origin.hpp"  // generated: kRemoteOrigin, e.g. "https://app.corvexa.jp"
#include "config/version.hpp"        // generated: kVersion, e.g. "0.1.0"

namespace config {

// ---- identity -------------------------------------------------------------

inline constexpr std::string_view kProductName = "ハルモナAIエージェント";
inline constexpr std::string_view kIdentifier = "jp.corvexa.desktop";
/// The executable's file name, and with it the packages', the icon's and the
/// window class's (CMake reads it from here for the program's target).
inline constexpr std::string_view kExecutableName = "harumona-agent";

// ---- package record ---------------------------------------------------------

inline constexpr std::string_view kPackageAuthors = "Corvexa";
inline constexpr std::string_view kPackageDescription = "Corvexa Desktop PoC";
inline constexpr std::string_view kPackageName = "corvexa-desktop";

/// The program as a built package, for the shell's application-information
/// queries. The version is text here; the context parses it once.
struct PackageRecord {
  std::string_view name;
  std::string_view version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

inline constexpr PackageRecord kPackage{
    .name = kProductName,
    .version = kVersion,
    .authors = kPackageAuthors,
    .description = kPackageDescription,
    .package_name = kPackageName,
};

// ---- the one window ---------------------------------------------------------

struct WindowConfig {
  std::string_view label;
  bool create_at_start;
  std::string_view url;  ///< relative to the local origin
  std::string_view title;
  double width;   ///< inner size, logical pixels
  double height;
  bool center;
  bool resizable, maximizable, minimizable, closable;
  bool decorations;
  bool visible;
  bool focus;
  bool fullscreen, maximized;
  bool always_on_top, always_on_bottom;
  bool visible_on_all_workspaces;  ///< Windows: no public call pins a window to every virtual desktop
  bool skip_taskbar;
  bool content_protected;  ///< excluded from screen capture; Linux: X11 has no way to ask for that
  bool transparent;
  bool shadow;  ///< read by neither backend: the window manager (Linux) or Windows itself draws a decorated window's shadow
  bool drag_drop_enabled;  ///< dropped files never become a navigation; read by neither backend: both hand
                           ///< drops to the page and cancel the file: navigation of a drop outside its drop zones
  bool incognito;
  bool zoom_hotkeys_enabled;
  bool browser_extensions_enabled;  ///< Linux: WebKitGTK has no browser extensions
  bool javascript_enabled;
  bool devtools;
  bool use_https_scheme;  ///< local origin scheme: false means http (Linux: always its private scheme,
                          ///< since WebKitGTK serves only schemes the program registers from memory)
  /// The window the service's pages live in: its failed loads of the
  /// service get the message page and its retries; on Windows it also
  /// carries the update bar.
  bool service_window;
};

inline constexpr WindowConfig kMainWindow{
    .label = "main",
    .create_at_start = true,
    .url = "index.html",
    .title = kProductName,
    .width = 1280,
    .height = 800,
    .center = false,
    .resizable = true,
    .maximizable = true,
    .minimizable = true,
    .closable = true,
    .decorations = true,
    .visible = true,
    .focus = true,
    .fullscreen = false,
    .maximized = false,
    .always_on_top = false,
    .always_on_bottom = false,
    .visible_on_all_workspaces = false,
    .skip_taskbar = false,
    .content_protected = false,
    .transparent = false,
    .shadow = true,
    .drag_drop_enabled = true,
    .incognito = false,
    .zoom_hotkeys_enabled = false,
    .browser_extensions_enabled = false,
    .javascript_enabled = true,
    .devtools = false,
    .use_https_scheme = false,
    .service_window = true,
};

inline constexpr std::array<WindowConfig, 1> kWindows{kMainWindow};

// ---- web content ------------------------------------------------------------

struct WebContentSwitches {
  bool csp;                      ///< no content-security policy at all
  bool freeze_prototype;
  bool global_shell_object;      ///< pages reach the shell only through the internal channel
  bool isolation_pattern;        ///< direct channel, no sandboxed isolation frame
  bool dangerous_relaxations;
  bool asset_protocol;           ///< local file access for pages, with an empty scope
};

inline constexpr WebContentSwitches kWebContent{
    .csp = false,
    .freeze_prototype = false,
    .global_shell_object = false,
    .isolation_pattern = false,
    .dangerous_relaxations = false,
    .asset_protocol = false,
};

// The shell has exactly one behaviour for each switch above (no policy
// header of its own, no frozen prototypes, no global shell object, the
// direct channel, no relaxations, no file access for pages), so the
// switches are checked here rather than read at run time: turning one on
// needs code, not a new value.
static_assert(!kWebContent.csp && !kWebContent.freeze_prototype && !kWebContent.global_shell_object &&
                  !kWebContent.isolation_pattern && !kWebContent.dangerous_relaxations && !kWebContent.asset_protocol,
              "the shell implements only the switches' current settings");

// ---- facilities -------------------------------------------------------------

/// The custom schemes the deep-link facility takes links of, lower case.
inline constexpr std::array<std::string_view, 1> kDeepLinkSchemes{"harumona"};

/// A scheme as the URL parser leaves it: a lower-case ASCII letter, then
/// lower-case letters, digits, "+", "-" or ".". Anything else could never
/// match a parsed link.
constexpr bool is_parsed_scheme(std::string_view s) {
  if (s.empty() || s[0] < 'a' || s[0] > 'z') return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}
static_assert([] {
  for (std::string_view s : kDeepLinkSchemes) {
    if (!is_parsed_scheme(s)) return false;
  }
  return true;
}(), "every deep-link scheme must be written as the URL parser leaves it");

// ---- icons ------------------------------------------------------------------

inline constexpr std::array<std::string_view, 7> kPackageIcons{
    "icons/32x32.png",     "icons/64x64.png", "icons/128x128.png", "icons/128x128@2x.png",
    "icons/icon.icns",     "icons/icon.ico",  "icons/icon.png",
};

}  // namespace config
