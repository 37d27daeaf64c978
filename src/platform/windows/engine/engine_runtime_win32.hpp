// Finding the installed WebView2 runtime, and telling the user when it is
// missing.
#pragma once

#include <optional>
#include <string>

namespace platform::windows {

/// The WebView2 runtime's client GUID in the EdgeUpdate registry keys.
inline constexpr const wchar_t* kWebView2ClientGuid = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

/// Where the runtime can be downloaded.
inline constexpr const wchar_t* kWebView2DownloadUrl = L"https://developer.microsoft.com/microsoft-edge/webview2/";

/// The version of the installed runtime ("pv" of its EdgeUpdate client key,
/// per machine or per user), or nothing when it is not installed.
std::optional<std::string> find_webview2_runtime();

/// Opens a URL with the default browser (ShellExecuteW "open").
using UrlOpener = void (*)(const wchar_t* url);
void open_in_default_browser(const wchar_t* url);

/// What the dialog does with a hyperlink click: opens `href` with `open`,
/// but only the download page's address, the one link the dialog holds.
/// Returns true when it opened it.
bool on_dialog_hyperlink(const wchar_t* href, UrlOpener open);

/// The task dialog telling the user that the runtime was not found; returns
/// when the user has closed it. False when the dialog could not be shown.
bool show_missing_runtime_dialog();

}  // namespace platform::windows
