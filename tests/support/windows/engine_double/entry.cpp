// The runtime's entry point, as the WebView2 loaders call it, and the leak
// report at process end.
#include <shlobj.h>

#include "engine.hpp"

namespace engine_double {
namespace {

Scenario* g_scenario = nullptr;
bool g_logging = false;
// An update installed another version and this one's browser process has
// exited since: the installer removed this version's folder.
bool g_updated = false;
bool g_folder_removed = false;

// Finds the folder of this DLL rather than of the host executable by asking for the module that
// contains this function's own address. UNCHANGED_REFCOUNT keeps the lookup from holding an extra
// reference on the module. The path is cut at its last backslash, so
// C:\App\1.0\EBWebView\x64\x.dll gives C:\App\1.0\EBWebView\x64.
std::wstring module_folder() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&module_folder), &self);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(self, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L'\\'));
}

// A variable that is unset or empty falls back to the file of the given name in this DLL's folder.
std::wstring setting(const wchar_t* variable, const wchar_t* beside_dll) {
  wchar_t value[MAX_PATH] = {};
  if (GetEnvironmentVariableW(variable, value, MAX_PATH) > 0) return value;
  return module_folder() + L"\\" + beside_dll;
}

// Runs its body once per process, guarded by g_logging. The log is opened before the scenario is
// loaded, so process_start and anything load_scenario writes reach the log.
void start_process_log() {
  if (g_logging) return;
  g_logging = true;
  open_log(setting(L"HARUMONA_ENGINE_DOUBLE_LOG", L"engine-double.log"));
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  Line("process_start").str("exe", exe).str("command_line", GetCommandLineW()).str("runtime_folder",
                                                                                   module_folder().c_str());
  // The scenario is allocated once and kept for the life of the process; every environment created
  // later reads it.
  g_scenario = new Scenario(load_scenario(setting(L"HARUMONA_ENGINE_DOUBLE_SCENARIO", L"scenario.txt")));
}

// "sta", "mta" or "none": what the calling thread's COM apartment is.
const char* apartment() {
  // Probes by trying to enter an STA. RPC_E_CHANGED_MODE means the thread is already in the MTA.
  // S_FALSE means it was already in an STA. S_OK means it had no apartment and this call just made
  // one. CoUninitialize balances the successful call in both the S_OK and S_FALSE cases, leaving
  // the thread as it found it.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (hr == RPC_E_CHANGED_MODE) return "mta";
  CoUninitialize();
  return hr == S_FALSE ? "sta" : "none";
}

// Reads the options the program passed; their TargetCompatibleBrowserVersion
// must answer a version, or the engine refuses them.
bool read_options(IUnknown* options) {
  Line line("environment_options");
  // Null options are logged and refused, which the caller turns into E_INVALIDARG.
  if (options == nullptr) {
    line.raw("options", "null");
    return false;
  }
  bool version_ok = false;
  ICoreWebView2EnvironmentOptions* o1 = nullptr;
  if (SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions, reinterpret_cast<void**>(&o1)))) {
    LPWSTR text = nullptr;
    BOOL flag = FALSE;
    HRESULT hr = o1->get_TargetCompatibleBrowserVersion(&text);
    // A getter that succeeds but yields a null string still fails the version check.
    version_ok = SUCCEEDED(hr) && text != nullptr;
    line.str("TargetCompatibleBrowserVersion", SUCCEEDED(hr) ? text : nullptr);
    CoTaskMemFree(text);
    // Each pointer is reset after CoTaskMemFree, so a later getter that fails without writing
    // cannot leave a freed pointer to be logged or freed again.
    text = nullptr;
    if (SUCCEEDED(o1->get_AdditionalBrowserArguments(&text))) line.str("AdditionalBrowserArguments", text);
    CoTaskMemFree(text);
    text = nullptr;
    if (SUCCEEDED(o1->get_Language(&text))) line.str("Language", text);
    CoTaskMemFree(text);
    if (SUCCEEDED(o1->get_AllowSingleSignOnUsingOSPrimaryAccount(&flag)))
      line.flag("AllowSingleSignOnUsingOSPrimaryAccount", flag != FALSE);
    o1->Release();
  } else {
    line.flag("ICoreWebView2EnvironmentOptions", false);
  }
  // The newer option interfaces are optional. Each is only logged when the object supports it, and
  // none of them affects the result.
  ICoreWebView2EnvironmentOptions2* o2 = nullptr;
  if (SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions2, reinterpret_cast<void**>(&o2)))) {
    BOOL flag = FALSE;
    if (SUCCEEDED(o2->get_ExclusiveUserDataFolderAccess(&flag))) line.flag("ExclusiveUserDataFolderAccess", flag);
    o2->Release();
  }
  ICoreWebView2EnvironmentOptions5* o5 = nullptr;
  if (SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions5, reinterpret_cast<void**>(&o5)))) {
    BOOL flag = FALSE;
    if (SUCCEEDED(o5->get_EnableTrackingPrevention(&flag))) line.flag("EnableTrackingPrevention", flag);
    o5->Release();
  }
  ICoreWebView2EnvironmentOptions6* o6 = nullptr;
  if (SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions6, reinterpret_cast<void**>(&o6)))) {
    BOOL flag = FALSE;
    if (SUCCEEDED(o6->get_AreBrowserExtensionsEnabled(&flag))) line.flag("AreBrowserExtensionsEnabled", flag);
    o6->Release();
  }
  return version_ok;
}

}  // namespace

// Stands in for an update. It copies this DLL and a version-specific scenario into a sibling
// version folder, records the new version and its folder under the current user's registry keys,
// sets g_updated, and raises NewBrowserVersionAvailable on the given environment.
void install_update(Environment* environment, const std::string& version) {
  // <Application>\<old version>\EBWebView\x64: the new version's folder is
  // the old one's sibling.
  const std::wstring x64 = module_folder();
  // Climbs three levels from x64. The inner rfind finds the backslash before x64, the middle one
  // the backslash before EBWebView, and the outer one the backslash before the old version. So
  // C:\App\1.0\EBWebView\x64 gives C:\App.
  const std::wstring application = x64.substr(0, x64.rfind(L'\\', x64.rfind(L'\\', x64.rfind(L'\\') - 1) - 1));
  const std::wstring version_folder = application + L"\\" + widen(version);
  const std::wstring target = version_folder + L"\\EBWebView\\x64";
  // Creates every missing level of the path. Its result is not checked; a failure shows up as
  // copied being false.
  SHCreateDirectoryExW(nullptr, target.c_str(), nullptr);
  wchar_t self[MAX_PATH] = {};
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&install_update), &module);
  GetModuleFileNameW(module, self, MAX_PATH);
  const bool copied = CopyFileW(self, (target + L"\\EmbeddedBrowserWebView.dll").c_str(), FALSE) != FALSE;
  // scenario-<version>.txt beside the running DLL becomes the new folder's scenario.txt, which
  // setting() picks up by default in the new version. This copy's result is not checked.
  const std::wstring own_scenario = x64 + L"\\scenario-" + widen(version) + L".txt";
  CopyFileW(own_scenario.c_str(), (target + L"\\scenario.txt").c_str(), FALSE);
  // Registered as the Evergreen installer does, for this user.
  const std::wstring client = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  const std::wstring state = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  const std::wstring wide_version = widen(version);
  // Sizes are in bytes and include the terminating null: "2.0" is 4 wide characters, 8 bytes.
  const LSTATUS pv = RegSetKeyValueW(HKEY_CURRENT_USER, client.c_str(), L"pv", REG_SZ, wide_version.c_str(),
                                     static_cast<DWORD>((wide_version.size() + 1) * sizeof(wchar_t)));
  const LSTATUS where = RegSetKeyValueW(HKEY_CURRENT_USER, state.c_str(), L"EBWebView", REG_SZ, version_folder.c_str(),
                                        static_cast<DWORD>((version_folder.size() + 1) * sizeof(wchar_t)));
  // g_updated is set even when the install steps failed; the installed flag in the log records
  // whether all three succeeded.
  g_updated = true;
  Line("runtime_updated")
      .str("version", version)
      .flag("installed", copied && pv == ERROR_SUCCESS && where == ERROR_SUCCESS)
      .flag("heard", !environment->new_version.empty());
  // ICoreWebView2Environment::add_NewBrowserVersionAvailable: raised when a
  // new version is installed and ready; the running browser keeps its own.
  environment->new_version.fire(static_cast<ICoreWebView2Environment*>(environment), static_cast<IUnknown*>(nullptr));
}

// Only the first exit after an update does anything. Before an update, or on any later exit, it
// returns at once.
void browser_exited() {
  if (!g_updated || g_folder_removed) return;
  g_folder_removed = true;
  Line("old_runtime_folder_removed").str("folder", module_folder().c_str());
}

}  // namespace engine_double

using namespace engine_double;

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // The log is started before any check, so even a call from the wrong thread or with a null
  // handler is recorded.
  start_process_log();
  Line("create_environment")
      .flag("first_argument", check_running_instance)
      .num("runtime_type", runtime_type)
      .str("user_data_folder", user_data_folder)
      .str("apartment", apartment());
  // Both of these early returns happen before the thread is bound, and the handler is never
  // invoked.
  if (!on_engine_thread("CreateWebViewEnvironmentWithOptionsInternal")) return RPC_E_WRONG_THREAD;
  if (handler == nullptr) return E_POINTER;
  // Once browser_exited has seen an update, every later creation in this process fails
  // synchronously.
  if (g_folder_removed) {
    // The files of this version are gone: its browser cannot start.
    Line("environment_from_removed_runtime");
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  bind_engine_thread();
  // Options are read and logged even when the scenario already dictates a failure.
  const bool options_ok = read_options(options);
  std::wstring folder = user_data_folder ? user_data_folder : L"";
  // The engine creates its user data folder; a folder it cannot create
  // fails the environment.
  HRESULT result = g_scenario->environment_result;
  // The folder is only created when the scenario result succeeded and a folder was given; a null
  // or empty folder skips creation.
  if (SUCCEEDED(result) && !folder.empty()) {
    int made = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS)
      result = HRESULT_FROM_WIN32(made);
  }
  // Bad options override any scenario or folder error.
  if (!options_ok) result = E_INVALIDARG;
  Held<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> held(handler);
  // The call itself returns S_OK. Any failure reaches the program only through the handler, which
  // runs in a posted task after this function returns.
  post([held, folder, result] {
    // In a hanging scenario the handler is never invoked; user_closes_during_start runs instead.
    if (g_scenario->environment_hangs) {
      Line("creation_hangs").str("what", "environment");
      user_closes_during_start(g_scenario);
      return;
    }
    Line("environment_created").hex("result", static_cast<unsigned long>(result));
    if (FAILED(result)) {
      held.get()->Invoke(result, nullptr);
      return;
    }
    held.get()->Invoke(S_OK, new Environment(g_scenario, folder));
  });
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // The leak report is written only in processes that opened the log, that is, processes that
  // called the entry point.
  if (reason == DLL_PROCESS_DETACH && g_logging) report_leaks();
  return TRUE;
}
