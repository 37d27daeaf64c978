/*
 * Finds an installed WebView2 runtime DLL and asks it for an environment. locate_runtime takes a
 * fixed-version folder from the environment when one is set; otherwise it walks the release
 * channels' registry keys, per machine before per user, and accepts the first folder that has a
 * parseable version at least kMinimumRuntimeVersion and the DLL. Its reads come through
 * RuntimeSources, which system_runtime_sources fills with the real registry, file system and
 * environment. create_environment then loads that DLL and calls its internal entry point, passing
 * the COM options object from make_environment_options. co_string and take_co_string move strings
 * in and out of CoTaskMem ownership.
 */
#include "platform/windows/engine/engine_loader_win32.hpp"

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <optional>

#include "config/app_config.hpp"
#include "platform/windows/engine/webview2_sdk_win32.hpp"
#include "platform/windows/support/text_win32.hpp"

#ifndef HARUMONA_WEBVIEW2_TARGET_VERSION
#error "HARUMONA_WEBVIEW2_TARGET_VERSION (the SDK's runtime version) must be defined by the build"
#endif

namespace platform::windows {
namespace {

// Appended to a runtime folder; the folder passed in carries no trailing separator, so exactly one
// separator is inserted.
constexpr const wchar_t* kRuntimeDll = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

using CreateEnvironmentInternal = HRESULT(STDAPICALLTYPE*)(bool, int, PCWSTR, IUnknown*,
                                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// Widens each char by value, which is correct only for ASCII text such as the build's version
// macro.
std::wstring widen_ascii(const char* text) {
  std::wstring out;
  for (; *text != '\0'; ++text) out.push_back(static_cast<wchar_t>(*text));
  return out;
}

bool absolute_path(const std::wstring& path) {
  // "C:\..." or "\\server\share\..."; a drive-relative "C:x" or a rooted
  // "\x" would depend on the current directory or drive.
  if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) return true;
  // Forward and back slashes both count, so "//srv/share" is accepted like "\\srv\share".
  return path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/');
}

std::wstring without_trailing_separators(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

std::wstring last_component(const std::wstring& path) {
  const auto at = path.find_last_of(L"\\/");
  return at == std::wstring::npos ? path : path.substr(at + 1);
}

// The options object, with every getter the engine may call. Strings are
// returned as fresh CoTaskMem copies (the caller frees them); unset ones as
// null, as the SDK's own class does.
class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions6> {
 public:
  explicit EnvironmentOptions(bool extensions) : extensions_(extensions) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return get(arguments_, value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return put(arguments_, value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return get(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return put(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override { return get(target_, value); }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override { return put(target_, value); }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = extensions_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL value) override {
    extensions_ = value;
    return S_OK;
  }

 private:
  // The out pointer is nulled first, so an unset field reads as null with S_OK; only a failed
  // allocation gives E_OUTOFMEMORY.
  static HRESULT get(const std::optional<std::wstring>& field, LPWSTR* value) {
    if (value == nullptr) return E_POINTER;
    *value = nullptr;
    if (!field) return S_OK;
    *value = co_string(field->c_str());
    return *value != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  // A null value returns the field to unset, so the getter answers null again.
  static HRESULT put(std::optional<std::wstring>& field, LPCWSTR value) {
    if (value == nullptr) {
      field.reset();
    } else {
      field = value;
    }
    return S_OK;
  }

  std::optional<std::wstring> arguments_;
  std::optional<std::wstring> language_;
  // The engine refuses options whose target version is null (E_INVALIDARG).
  std::optional<std::wstring> target_ = widen_ascii(HARUMONA_WEBVIEW2_TARGET_VERSION);
  BOOL single_sign_on_ = FALSE;
  BOOL extensions_ = FALSE;
};

}  // namespace

// Takes ownership of a CoTaskMem string, copies it and frees it; null yields an empty string.
std::wstring take_co_string(LPWSTR text) {
  std::wstring out = text != nullptr ? std::wstring(text) : std::wstring();
  if (text != nullptr) CoTaskMemFree(text);
  return out;
}

// `text` must be non-null; the terminator is copied too, and null is returned when allocation
// fails.
LPWSTR co_string(const wchar_t* text) {
  const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (out != nullptr) std::memcpy(out, text, bytes);
  return out;
}

RuntimeSources system_runtime_sources() {
  RuntimeSources s;
  s.read_registry = [](bool per_machine, const std::wstring& subkey, const wchar_t* name) -> std::optional<std::wstring> {
    HKEY key = nullptr;
    // The updater writes its keys in the 32-bit view (WOW6432Node on 64-bit
    // Windows for HKLM; HKCU\Software is not redirected).
    if (RegOpenKeyExW(per_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, subkey.c_str(), 0,
                      KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    // The size is in bytes; a longer value makes RegGetValueW fail, and the lookup then yields
    // nothing.
    wchar_t buffer[1024];
    DWORD size = sizeof(buffer);
    const LSTATUS status = RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, buffer, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return std::wstring(buffer);
  };
  s.file_exists = [](const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  };
  wchar_t folder[MAX_PATH * 2];
  // On success the count excludes the terminator; when the buffer is too small, it is the required
  // size including it. So 0 < n < buffer size means the value fit, and an unset or empty variable
  // gives no folder.
  const DWORD n = GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder, MAX_PATH * 2);
  if (n > 0 && n < MAX_PATH * 2) s.fixed_folder = std::wstring(folder, n);
  return s;
}

std::optional<std::array<unsigned, 4>> parse_runtime_version(std::wstring_view text) {
  std::array<unsigned, 4> parts{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != L'.') return std::nullopt;
      ++at;
    }
    const std::size_t start = at;
    unsigned long value = 0;
    // At most nine digits per part, so 999999999 still fits in unsigned; a tenth digit is caught
    // below and rejects the whole text.
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9' && at - start < 9) {
      value = value * 10 + static_cast<unsigned long>(text[at] - L'0');
      ++at;
    }
    if (at == start || (at < text.size() && text[at] >= L'0' && text[at] <= L'9')) return std::nullopt;
    parts[i] = static_cast<unsigned>(value);
  }
  if (at != text.size()) return std::nullopt;
  return parts;
}

std::optional<RuntimeLocation> locate_runtime(const RuntimeSources& sources) {
  // A set fixed folder decides alone: if it is relative or lacks the DLL, the registry is not
  // consulted.
  if (sources.fixed_folder) {
    // A relative folder would be resolved against the current directory,
    // which is not the user's choice of runtime.
    const std::wstring folder = without_trailing_separators(*sources.fixed_folder);
    if (!absolute_path(folder)) return std::nullopt;
    RuntimeLocation fixed{folder + kRuntimeDll, 1, L""};
    if (!sources.file_exists || !sources.file_exists(fixed.dll)) return std::nullopt;
    return fixed;
  }
  if (!sources.read_registry) return std::nullopt;
  for (const wchar_t* guid : kWebView2ChannelGuids) {
    const std::wstring key = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + guid;
    for (const bool per_machine : {true, false}) {
      const auto value = sources.read_registry(per_machine, key, L"EBWebView");
      if (!value || value->empty()) continue;
      const std::wstring folder = without_trailing_separators(*value);
      if (!absolute_path(folder)) continue;
      const std::wstring version = last_component(folder);
      const auto parsed = parse_runtime_version(version);
      // std::array compares lexicographically, so {120,0,2210,91} passes {86,0,616,0} on its first
      // number, while {86,0,615,9} fails on the third.
      if (!parsed || *parsed < kMinimumRuntimeVersion) continue;
      RuntimeLocation found{folder + kRuntimeDll, 0, version};
      // A registry entry whose DLL is missing does not end the search; the next view or channel is
      // tried.
      if (sources.file_exists && sources.file_exists(found.dll)) return found;
    }
  }
  return std::nullopt;
}

IUnknown* make_environment_options(bool extensions_enabled) {
  // The cast picks the first interface base, because two interfaces each derive from IUnknown and
  // a direct conversion would be ambiguous.
  return static_cast<ICoreWebView2EnvironmentOptions*>(new EnvironmentOptions(extensions_enabled));
}

base::Expected<void, std::string> create_environment(const RuntimeLocation& runtime,
                                                     const std::wstring& user_data_folder, IUnknown* options,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // The runtime's own dependencies sit beside it.
  HMODULE module = LoadLibraryExW(runtime.dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    return base::Unexpected("loading the WebView2 runtime " + narrow(runtime.dll) +
                            " failed: " + describe_error(GetLastError()));
  }
  // FARPROC is cast through void* to the entry point's own signature.
  const auto create = reinterpret_cast<CreateEnvironmentInternal>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (create == nullptr) {
    return base::Unexpected("the WebView2 runtime " + narrow(runtime.dll) +
                            " has no CreateWebViewEnvironmentWithOptionsInternal");
  }
  // runtime_type comes from the location, so the call uses 0 for a registry install and 1 for a
  // fixed folder.
  const HRESULT hr = create(true, runtime.runtime_type, user_data_folder.c_str(), options, handler);
  if (FAILED(hr)) return base::Unexpected("creating the WebView2 environment failed (" + describe_hresult(hr) + ")");
  return {};
}

std::string describe_hresult(HRESULT hr) {
  char text[32];
  // E_FAIL gives "HRESULT 0x80004005", which is 18 characters and fits the 32-byte buffer.
  std::snprintf(text, sizeof text, "HRESULT 0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

}  // namespace platform::windows
