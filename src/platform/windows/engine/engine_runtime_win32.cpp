#include "platform/windows/engine/engine_runtime_win32.hpp"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "platform/windows/support/text_win32.hpp"

namespace platform::windows {
namespace {

// `view` is KEY_WOW64_32KEY, KEY_WOW64_64KEY or 0 (the key as it is).
std::optional<std::wstring> read_version(HKEY root, const std::wstring& subkey, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return std::nullopt;
  wchar_t buffer[128];
  DWORD size = sizeof(buffer);
  const LSTATUS status = RegGetValueW(key, nullptr, L"pv", RRF_RT_REG_SZ, nullptr, buffer, &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::nullopt;
  std::wstring version(buffer);
  // The updater leaves "0.0.0.0" (or an empty value) behind after an uninstall.
  if (version.empty() || version == L"0.0.0.0") return std::nullopt;
  return version;
}

HRESULT CALLBACK dialog_callback(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED) on_dialog_hyperlink(reinterpret_cast<const wchar_t*>(lparam),
                                                                 &open_in_default_browser);
  return S_OK;
}

}  // namespace

std::optional<std::string> find_webview2_runtime() {
  const std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\") + kWebView2ClientGuid;
  // The per-machine install registers in the 32-bit view (WOW6432Node on
  // 64-bit Windows); the per-user install under HKCU.
  if (auto v = read_version(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY)) return narrow(*v);
  if (auto v = read_version(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY)) return narrow(*v);
  if (auto v = read_version(HKEY_CURRENT_USER, key, 0)) return narrow(*v);
  return std::nullopt;
}

void open_in_default_browser(const wchar_t* url) {
  ShellExecuteW(nullptr, L"open", url, nullptr, nullptr, SW_SHOWNORMAL);
}

bool on_dialog_hyperlink(const wchar_t* href, UrlOpener open) {
  // ShellExecute runs programs as readily as it opens pages: hand it only
  // the fixed address, never whatever a link carries.
  if (href == nullptr || std::wcscmp(href, kWebView2DownloadUrl) != 0) return false;
  open(href);
  return true;
}

bool show_missing_runtime_dialog() {
  const std::wstring content =
      std::wstring(
          L"The Microsoft Edge WebView2 runtime was not found. This application needs it to show its "
          L"window.\n\nPlease install the runtime from <a href=\"") +
      kWebView2DownloadUrl + L"\">" + kWebView2DownloadUrl +
      L"</a> and start the application again.\n\n"
      L"If the runtime is already installed, it may have been installed for another user account only.";
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = content.c_str();
  config.pfCallback = &dialog_callback;
  int button = 0;
  return SUCCEEDED(TaskDialogIndirect(&config, &button, nullptr, nullptr));
}

}  // namespace platform::windows
