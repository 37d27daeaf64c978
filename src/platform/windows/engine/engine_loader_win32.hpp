// Finding and loading the WebView2 runtime without Microsoft's loader DLL:
// the runtime's own EmbeddedBrowserWebView.dll is located from the registry
// (or a fixed-version folder) and its environment entry point called.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

namespace platform::windows {

/// Where a usable runtime is.
struct RuntimeLocation {
  std::wstring dll;         ///< full path of EmbeddedBrowserWebView.dll
  int runtime_type = 0;     ///< 0 Evergreen (installed), 1 fixed-version folder
  std::wstring version;     ///< the runtime folder's version ("" for a fixed folder)
  bool operator==(const RuntimeLocation&) const = default;
};

/// What locate_runtime reads; the system's by default, fakes in tests.
struct RuntimeSources {
  /// A REG_SZ value in the 32-bit registry view; `per_machine` picks HKLM
  /// over HKCU.
  std::function<std::optional<std::wstring>(bool per_machine, const std::wstring& subkey, const wchar_t* name)>
      read_registry;
  std::function<bool(const std::wstring& path)> file_exists;
  /// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, when set.
  std::optional<std::wstring> fixed_folder;
};

/// The registry, the file system and the environment of this process.
RuntimeSources system_runtime_sources();

/// The release channels' client GUIDs, most stable first.
inline constexpr std::array<const wchar_t*, 4> kWebView2ChannelGuids{
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // stable (the WebView2 Runtime)
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // canary
};

/// The oldest runtime whose folder layout and entry point this loader knows.
inline constexpr std::array<unsigned, 4> kMinimumRuntimeVersion{86, 0, 616, 0};

/// The four numbers of a version such as "120.0.2210.91"; nothing for text
/// that is not four dot-separated decimal numbers.
std::optional<std::array<unsigned, 4>> parse_runtime_version(std::wstring_view text);

/// The runtime to load: a fixed-version folder when one is given (it must be
/// an absolute path), otherwise the first installed channel, most stable
/// first, per machine before per user, whose folder carries a version of
/// at least kMinimumRuntimeVersion and the DLL.
std::optional<RuntimeLocation> locate_runtime(const RuntimeSources& sources);

/// The options object handed to the engine: TargetCompatibleBrowserVersion
/// answers the version the SDK headers were made for; browser extensions as
/// `extensions_enabled`; every other option unset.
IUnknown* make_environment_options(bool extensions_enabled);

/// Loads the runtime's DLL and asks it for an environment; `handler` gets the
/// result from the message loop. The DLL stays loaded for the process.
base::Expected<void, std::string> create_environment(const RuntimeLocation& runtime,
                                                     const std::wstring& user_data_folder, IUnknown* options,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

/// "HRESULT 0x80004005" for a failure code.
std::string describe_hresult(HRESULT hr);

}  // namespace platform::windows
