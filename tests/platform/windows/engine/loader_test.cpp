// Locating the runtime from (fake) registry values and files, the options
// object the engine reads, and the per-user data folder.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/windows/engine/webview2_sdk_win32.hpp"
#include "platform/windows/engine/engine_loader_win32.hpp"
#include "platform/windows/profile/profile_win32.hpp"

namespace pw = platform::windows;

namespace {

// kState is the registry prefix that the channel GUIDs below are appended to. kDll is the path
// under an install folder where the runtime DLL must exist for that install to count.
const std::wstring kState = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\";
const std::wstring kStable = kState + L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::wstring kBeta = kState + L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
const std::wstring kDll = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// A fake registry and file system. values maps the per-machine flag and key to the folder stored
// in EBWebView, files lists the paths reported as existing, and fixed is the optional
// fixed-version folder.
struct FakeSystem {
  // (per machine, key) -> EBWebView value
  std::map<std::pair<bool, std::wstring>, std::wstring> values;
  std::set<std::wstring> files;
  std::optional<std::wstring> fixed;

  // The lambdas capture this, so the returned sources read this FakeSystem and must not outlive
  // it; each use here ends within one EXPECT_EQ.
  pw::RuntimeSources sources() const {
    pw::RuntimeSources s;
    s.read_registry = [this](bool machine, const std::wstring& key, const wchar_t* name) -> std::optional<std::wstring> {
      // Only the EBWebView value name is faked; any other name reads as absent.
      if (std::wstring(name) != L"EBWebView") return std::nullopt;
      auto it = values.find({machine, key});
      return it == values.end() ? std::nullopt : std::optional<std::wstring>(it->second);
    };
    s.file_exists = [this](const std::wstring& path) { return files.count(path) != 0; };
    s.fixed_folder = fixed;
    return s;
  }
};

// The expected order, from the cases: a fixed folder with its DLL wins, with type 1 and an empty
// version. After that, stable comes before beta, and per machine before per user. An install is
// skipped when its DLL is missing, its folder is relative, or the folder name is not a version of
// at least 86.0.616.0. A fixed folder without its DLL, or a relative or drive-relative one, gives
// no runtime rather than falling back to the registry. A trailing separator is dropped before kDll
// is appended.
TEST(LocateRuntime, PicksTheMostStableUsableInstall) {
  const std::wstring machine = L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91";
  const std::wstring user = L"C:\\Users\\u\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\121.0.2277.83";
  const std::wstring beta = L"C:\\Beta\\122.0.2365.8";
  struct Case {
    const char* what;
    FakeSystem system;
    std::optional<pw::RuntimeLocation> expected;
  };
  const Case cases[] = {
      {"nothing installed", {}, std::nullopt},
      {"per machine", {{{{true, kStable}, machine}}, {machine + kDll}, {}}, pw::RuntimeLocation{machine + kDll, 0, L"120.0.2210.91"}},
      {"per machine before per user",
       {{{{true, kStable}, machine}, {{false, kStable}, user}}, {machine + kDll, user + kDll}, {}},
       pw::RuntimeLocation{machine + kDll, 0, L"120.0.2210.91"}},
      {"per user when the machine's DLL is missing",
       {{{{true, kStable}, machine}, {{false, kStable}, user}}, {user + kDll}, {}},
       pw::RuntimeLocation{user + kDll, 0, L"121.0.2277.83"}},
      {"stable before beta",
       {{{{false, kBeta}, beta}, {{false, kStable}, user}}, {beta + kDll, user + kDll}, {}},
       pw::RuntimeLocation{user + kDll, 0, L"121.0.2277.83"}},
      {"beta when stable is absent", {{{{true, kBeta}, beta}}, {beta + kDll}, {}}, pw::RuntimeLocation{beta + kDll, 0, L"122.0.2365.8"}},
      {"trailing separator", {{{{true, kStable}, machine + L"\\"}}, {machine + kDll}, {}},
       pw::RuntimeLocation{machine + kDll, 0, L"120.0.2210.91"}},
      {"registered without its DLL", {{{{true, kStable}, machine}}, {}, {}}, std::nullopt},
      {"older than 86.0.616.0", {{{{true, kStable}, L"C:\\rt\\86.0.615.99"}}, {L"C:\\rt\\86.0.615.99" + kDll}, {}}, std::nullopt},
      {"exactly 86.0.616.0", {{{{true, kStable}, L"C:\\rt\\86.0.616.0"}}, {L"C:\\rt\\86.0.616.0" + kDll}, {}},
       pw::RuntimeLocation{L"C:\\rt\\86.0.616.0" + kDll, 0, L"86.0.616.0"}},
      {"folder without a version", {{{{true, kStable}, L"C:\\rt\\current"}}, {L"C:\\rt\\current" + kDll}, {}}, std::nullopt},
      {"relative folder", {{{{true, kStable}, L"rt\\120.0.2210.91"}}, {L"rt\\120.0.2210.91" + kDll}, {}}, std::nullopt},
      {"fixed folder wins over the registry",
       {{{{true, kStable}, machine}}, {machine + kDll, L"D:\\fixed" + kDll}, L"D:\\fixed"},
       pw::RuntimeLocation{L"D:\\fixed" + kDll, 1, L""}},
      {"fixed folder without the DLL is no runtime", {{{{true, kStable}, machine}}, {machine + kDll}, L"D:\\fixed"}, std::nullopt},
      {"relative fixed folder is refused", {{}, {L"fixed" + kDll}, L"fixed"}, std::nullopt},
      {"drive-relative fixed folder is refused", {{}, {L"D:fixed" + kDll}, L"D:fixed"}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pw::locate_runtime(c.system.sources()), c.expected) << c.what;
  }
}

// Only exactly four dot-separated decimal numbers are accepted. Empty parts, surrounding spaces, a
// sign, extra or missing parts and a part as large as 1234567890 are all refused.
TEST(RuntimeVersion, FourDecimalNumbers) {
  using V = std::array<unsigned, 4>;
  EXPECT_EQ(pw::parse_runtime_version(L"120.0.2210.91"), V({120, 0, 2210, 91}));
  EXPECT_EQ(pw::parse_runtime_version(L"86.0.616.0"), V({86, 0, 616, 0}));
  for (const wchar_t* bad : {L"", L"120", L"120.0.2210", L"120.0.2210.91.1", L"120.0.2210.x", L"120..2210.91",
                             L" 120.0.2210.91", L"120.0.2210.91 ", L"-1.0.0.0", L"1234567890.0.0.0"}) {
    EXPECT_EQ(pw::parse_runtime_version(bad), std::nullopt);
  }
}

TEST(EnvironmentOptions, AnswerATargetVersionAndTheExtensionsSwitch) {
  for (const bool extensions : {false, true}) {
    auto options = pw::ComPtr<IUnknown>::adopt(pw::make_environment_options(extensions));
    auto base = options.query<ICoreWebView2EnvironmentOptions>();
    auto six = options.query<ICoreWebView2EnvironmentOptions6>();
    ASSERT_TRUE(base);
    ASSERT_TRUE(six);
    // The object answers the two options interfaces and IUnknown; a query for an unrelated
    // interface such as settings fails.
    EXPECT_FALSE(options.query<ICoreWebView2Settings>());

    // The engine fails the creation when this answers null.
    LPWSTR target = nullptr;
    ASSERT_EQ(base->get_TargetCompatibleBrowserVersion(&target), S_OK);
    ASSERT_NE(target, nullptr);
    // take_co_string turns the returned string into a std::wstring, which must itself parse as a
    // runtime version.
    const std::wstring version = pw::take_co_string(target);
    EXPECT_TRUE(pw::parse_runtime_version(version).has_value()) << std::string(version.begin(), version.end());

    // The outputs start at the values 1 and 2, so the test proves that the getters really write
    // null and TRUE or FALSE rather than leaving them unchanged.
    LPWSTR arguments = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(base->get_AdditionalBrowserArguments(&arguments), S_OK);
    EXPECT_EQ(arguments, nullptr);
    BOOL on = 2;
    EXPECT_EQ(six->get_AreBrowserExtensionsEnabled(&on), S_OK);
    EXPECT_EQ(on, extensions ? TRUE : FALSE);
    // A null out pointer is refused with E_POINTER instead of being written through.
    EXPECT_EQ(base->get_TargetCompatibleBrowserVersion(nullptr), E_POINTER);

    // The same object behind every interface.
    pw::ComPtr<IUnknown> a = base.query<IUnknown>();
    // Querying IUnknown through either interface must give the same pointer, which is the COM
    // identity rule.
    pw::ComPtr<IUnknown> b = six.query<IUnknown>();
    EXPECT_EQ(a.get(), b.get());
  }
}

// The expected folder is built from the live LOCALAPPDATA variable plus the application's
// identifier, so the test does not depend on a fixed user path.
TEST(UserDataFolder, IsTheApplicationsFolderInLocalAppData) {
  auto folder = pw::user_data_folder();
  ASSERT_TRUE(folder.has_value()) << folder.error();
  wchar_t local[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(*folder, std::wstring(local, n) + L"\\jp.corvexa.desktop");
}

}  // namespace
