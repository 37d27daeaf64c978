// The Win32 pieces, run under Wine: the probes against a window of this
// process (whose version resource carries a known FileDescription), the
// clock, the context thread's stack, DPI awareness, the runtime lookup and
// the backend's window.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "platform/windows/backend/backend_win32.hpp"
#include "platform/windows/window/dpi_awareness_win32.hpp"
#include "platform/windows/permissions/permission_file_win32.hpp"
#include "platform/windows/probes/probes_win32.hpp"
#include "platform/windows/engine/engine_loader_win32.hpp"
#include "platform/windows/engine/engine_runtime_win32.hpp"
#include "platform/windows/support/text_win32.hpp"
#include "platform/windows/update/update_bar_win32.hpp"
#include "platform/windows/update/updates_win32.hpp"
#include "platform/windows/window/window_win32.hpp"
#include "shell/threads.hpp"
#include "config/window_icon.hpp"

namespace pw = platform::windows;

namespace {

// Awareness can only be set before the process's first window, and the tests
// below make windows: set it while the static objects are made, as the
// backend does before its first window.
const pw::DpiAwareness g_awareness = pw::make_process_dpi_aware();

// Matches tests/support/windows/probe_target.rc.
constexpr const char* kOwnDescription = "ハルモナ probe target ✓";

// 32768 wide characters covers the longest extended-length path. On success GetModuleFileNameW
// returns the number of characters written, not counting the terminator, and that count sizes the
// string.
std::wstring own_path() {
  std::vector<wchar_t> buffer(32768);
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  return std::wstring(buffer.data(), n);
}

// Handles every message queued for this thread without blocking, so the effects of creating,
// activating and destroying a window are processed before the test reads state.
void pump_messages() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// A plain top-level window of this process, made the foreground window.
class ForegroundWindowTest : public ::testing::Test {
 protected:
  // The class is registered on every call. A later registration of the same name fails, and the
  // return value is ignored, so the window is still created from the first registration, which has
  // the same procedure.
  void open(const wchar_t* title) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"HarumonaProbeTarget";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200,
                              nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window_, nullptr);
    // A foreground change may be refused or applied late, so the test retries up to 50 times,
    // pumping messages and waiting 20 ms between tries, about one second in all, before it fails.
    for (int i = 0; i < 50 && GetForegroundWindow() != window_; ++i) {
      SetForegroundWindow(window_);
      pump_messages();
      Sleep(20);
    }
    ASSERT_EQ(GetForegroundWindow(), window_) << "could not make the test window the foreground window";
  }
  void TearDown() override {
    // DestroyWindow runs only when open made a window; the pump afterwards handles the messages
    // that destruction queues.
    if (window_ != nullptr) DestroyWindow(window_);
    pump_messages();
  }
  HWND window_ = nullptr;
};

TEST_F(ForegroundWindowTest, ReportsTitleAndOwnersFileDescription) {
  // The title is passed as UTF-16 and compared as UTF-8, so the probe converts it. display_name
  // comes from the FileDescription in this executable's version resource.
  open(L"Harumona probe window \x30c6\x30b9\x30c8");
  auto fg = activity::platform_probes().query_foreground_window();
  ASSERT_TRUE(fg.has_value()) << fg.error();
  EXPECT_EQ(fg->title, "Harumona probe window テスト");
  EXPECT_EQ(fg->display_name, kOwnDescription);
}

TEST_F(ForegroundWindowTest, LoneSurrogateInTitleBecomesReplacementCharacter) {
  // 0xD800 is a high surrogate with no low surrogate after it.
  const wchar_t title[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  open(title);
  auto fg = activity::platform_probes().query_foreground_window();
  ASSERT_TRUE(fg.has_value()) << fg.error();
  // EF BF BD is the UTF-8 form of U+FFFD. The literal is split so that "b" is not read as part of
  // the hex escape.
  EXPECT_EQ(fg->title, "a\xEF\xBF\xBD" "b");
}

TEST_F(ForegroundWindowTest, EmptyTitleIsReportedEmpty) {
  // An empty title still gives a value rather than an error, and the owner's description is still
  // found.
  open(L"");
  auto fg = activity::platform_probes().query_foreground_window();
  ASSERT_TRUE(fg.has_value()) << fg.error();
  EXPECT_EQ(fg->title, "");
  EXPECT_EQ(fg->display_name, kOwnDescription);
}

TEST(FileDescription, OfThisExecutableAndOfFilesWithoutOne) {
  EXPECT_EQ(pw::file_description(own_path()), kOwnDescription);
  // process_image_path of this process must equal the module path of this executable.
  EXPECT_EQ(pw::process_image_path(GetCurrentProcessId()), own_path());
  // A file with no version resource, and one that does not exist.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring plain = std::wstring(temp) + L"harumona-no-version.txt";
  HANDLE f = CreateFileW(plain.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  // The file starts with the two bytes "MZ" but has no version resource. The description is empty
  // rather than an error, and a path that does not exist also gives empty.
  WriteFile(f, "MZ", 2, &written, nullptr);
  CloseHandle(f);
  EXPECT_EQ(pw::file_description(plain), "");
  DeleteFileW(plain.c_str());
  EXPECT_EQ(pw::file_description(L"C:\\no\\such\\file.exe"), "");
}

TEST(IdleTicks, TickCountIsReadBeforeTheLastInput) {
  auto ticks = pw::ProbesWin32::read_idle_ticks();
  ASSERT_TRUE(ticks.has_value()) << ticks.error();
  // Read first, so now - last input is a small forward difference (mod 2^32).
  const std::uint32_t idle = ticks->tick_count - ticks->last_input_tick;
  // A day in milliseconds is the bound, so only a reversed read order fails, because it gives a
  // value close to 2^32.
  EXPECT_LT(idle, 24u * 3600u * 1000u);
}

std::int64_t unix_seconds(std::uint64_t file_time) {
  // The constant is the offset between the FILETIME epoch and the Unix epoch in 100-ns units, and
  // 10000000 of those units make one second.
  return static_cast<std::int64_t>((file_time - 116444736000000000ull) / 10000000ull);
}

TEST(SystemClock, FileTimeAgreesWithTheSystemClock) {
  // Under this run the precise clock is the one expected to be in use.
  EXPECT_EQ(pw::system_clock_in_use(), pw::SystemClock::precise);
  FILETIME coarse;
  GetSystemTimeAsFileTime(&coarse);
  const std::uint64_t precise = pw::ProbesWin32::system_time_as_file_time();
  // Joins the two 32-bit halves of the FILETIME into one 64-bit count of 100-ns units.
  const std::uint64_t coarse_value = (static_cast<std::uint64_t>(coarse.dwHighDateTime) << 32) | coarse.dwLowDateTime;
  // Same epoch and units: the two reads lie within a second of each other.
  EXPECT_LT(precise > coarse_value ? precise - coarse_value : coarse_value - precise, 10000000ull);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  // Two seconds covers reads that straddle a second boundary plus the truncation to whole seconds
  // on both sides.
  EXPECT_LE(std::abs(unix_seconds(precise) - now), 2);
  // And the seam's clock is the same one, in seconds.
  const auto seconds = static_cast<std::int64_t>(activity::platform_probes().unix_seconds());
  EXPECT_LE(std::abs(seconds - now), 2);
}

// The reserved size of the calling thread's stack: every region of the
// allocation that holds a local variable.
std::size_t current_stack_reservation() {
  // info is a local variable, so querying its own address finds memory on this thread's stack. Its
  // AllocationBase is the start of the whole stack reservation.
  MEMORY_BASIC_INFORMATION info{};
  VirtualQuery(&info, &info, sizeof(info));
  void* const base = info.AllocationBase;
  std::size_t total = 0;
  auto* region = static_cast<char*>(base);
  // Walks region by region from the allocation base and adds up the reserved, guard and committed
  // parts alike. It stops when VirtualQuery fails or reaches a region of another allocation.
  while (VirtualQuery(region, &info, sizeof(info)) != 0 && info.AllocationBase == base) {
    total += info.RegionSize;
    region += info.RegionSize;
  }
  return total;
}

// The lambda must run on a thread other than the caller's, with exactly 8 MiB (8388608 bytes)
// reserved. The test reads reserved and thread right after the call, so run_on_thread_with_stack
// has to wait for the thread to end.
TEST(ContextThread, RunsWithAnEightMebibyteStackAndWaits) {
  std::size_t reserved = 0;
  DWORD thread = 0;
  auto r = shell::run_on_thread_with_stack(8u * 1024 * 1024, [&] {
    reserved = current_stack_reservation();
    thread = GetCurrentThreadId();
    // Touch 7 MiB of it: more than any default stack would hold.
    volatile char deep[7 * 1024 * 1024];
    // volatile keeps the writes from being removed. Writing both ends of the 7 MiB array makes the
    // stack grow across the whole range.
    deep[0] = 1;
    deep[sizeof(deep) - 1] = 1;
  });
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(reserved, 8388608u);
  EXPECT_NE(thread, 0u);
  EXPECT_NE(thread, GetCurrentThreadId());
}

TEST(ContextThread, FailuresComeBackToTheCaller) {
  // 1 << 33 bytes is 8 GiB. The thread is expected to fail to start with that stack, which comes
  // back as kNotStarted with a non-empty message.
  auto too_big = shell::run_on_thread_with_stack(std::size_t{1} << 33, [] {});
  ASSERT_FALSE(too_big.has_value());
  EXPECT_EQ(too_big.error().kind, shell::ThreadError::Kind::kNotStarted);
  EXPECT_FALSE(too_big.error().message.empty());
  // An exception thrown by the function is caught and returned as kThrew, with the exception's
  // text as the message.
  auto threw = shell::run_on_thread_with_stack(1 << 20, [] { throw std::runtime_error("x"); });
  ASSERT_FALSE(threw.has_value());
  EXPECT_EQ(threw.error().kind, shell::ThreadError::Kind::kThrew);
  EXPECT_EQ(threw.error().message, "x");
}

TEST(ErrorText, DescribesSystemErrors) {
  // ERROR_NOT_ENOUGH_MEMORY is code 8, and its text includes "(os error 8)". A code with no system
  // text comes back as "error" followed by the decimal value, 0x7FFFFFF0 being 2147483632.
  EXPECT_NE(pw::describe_error(ERROR_NOT_ENOUGH_MEMORY).find("(os error 8)"), std::string::npos);
  EXPECT_EQ(pw::describe_error(0x7FFFFFF0), "error 2147483632");
}

// ---- DPI awareness -----------------------------------------------------------

struct DpiCase {
  // One flag per function of the chain, in the order the chain tries them.
  bool v2, v1, shcore, system;  // which calls the fake system accepts
  pw::DpiAwareness expected;
};

// The fakes record their calls in, and read their answers from, these globals, so the lambdas
// capture nothing.
std::vector<std::string> g_dpi_calls;
bool g_accept[4];

TEST(DpiAwareness, TriesEachFormInOrderAndStopsAtTheFirstAccepted) {
  const DpiCase cases[] = {
      {true, true, true, true, pw::DpiAwareness::kPerMonitorV2},
      {false, true, true, true, pw::DpiAwareness::kPerMonitorV1},
      {false, false, true, true, pw::DpiAwareness::kPerMonitorShcore},
      {false, false, false, true, pw::DpiAwareness::kSystem},
      {false, false, false, false, pw::DpiAwareness::kUnaware},
  };
  pw::DpiAwarenessCalls calls;
  calls.set_context_v2 = [] { g_dpi_calls.push_back("v2"); return g_accept[0]; };
  calls.set_context_v1 = [] { g_dpi_calls.push_back("v1"); return g_accept[1]; };
  calls.set_shcore_per_monitor = [] { g_dpi_calls.push_back("shcore"); return g_accept[2]; };
  calls.set_system_aware = [] { g_dpi_calls.push_back("system"); return g_accept[3]; };
  const std::vector<std::string> order{"v2", "v1", "shcore", "system"};
  for (const DpiCase& c : cases) {
    g_dpi_calls.clear();
    g_accept[0] = c.v2, g_accept[1] = c.v1, g_accept[2] = c.shcore, g_accept[3] = c.system;
    EXPECT_EQ(pw::apply_dpi_awareness(calls), c.expected) << pw::to_string(c.expected);
    // The number of calls expected is the index of the accepted form plus one, which relies on
    // kPerMonitorV2 through kSystem being 0 to 3; when nothing accepts, all four were tried. For
    // example, kPerMonitorShcore means the calls v2, v1 and shcore.
    const std::size_t tried = c.expected == pw::DpiAwareness::kUnaware ? 4 : static_cast<std::size_t>(c.expected) + 1;
    EXPECT_EQ(g_dpi_calls, std::vector<std::string>(order.begin(), order.begin() + static_cast<long>(tried)));
  }
  // A system without the newer functions: they are skipped, not called.
  pw::DpiAwarenessCalls old_system;
  // Only set_system_aware is filled in. The other members stay empty, and apply_dpi_awareness must
  // pass over them without calling them.
  old_system.set_system_aware = calls.set_system_aware;
  g_dpi_calls.clear();
  g_accept[3] = true;
  EXPECT_EQ(pw::apply_dpi_awareness(old_system), pw::DpiAwareness::kSystem);
  EXPECT_EQ(g_dpi_calls, std::vector<std::string>{"system"});
}

// The process is afterwards at least as aware as the chain says it made it.
// (Wine 8 starts processes per-monitor aware already: it has no
// SetProcessDpiAwarenessContext, refuses the shcore call as "already set"
// and accepts SetProcessDPIAware as a no-op, so the chain reports system.)
TEST(DpiAwareness, TheSystemReportsTheAwarenessThatWasSet) {
  // g_awareness was set during static initialization, before any test made a window.
  const pw::DpiAwareness a = g_awareness;
  ASSERT_NE(a, pw::DpiAwareness::kUnaware);
  // A second call returns the same value as the first.
  EXPECT_EQ(pw::make_process_dpi_aware(), a);  // once per process
  using GetAwarenessFn = HRESULT(WINAPI*)(HANDLE, int*);
  // shcore.dll is loaded only from System32, and its function is looked up at run time, so the
  // test is skipped where it is absent.
  HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  auto get = shcore != nullptr ? reinterpret_cast<GetAwarenessFn>(
                                     reinterpret_cast<void*>(GetProcAddress(shcore, "GetProcessDpiAwareness")))
                               : nullptr;
  if (get == nullptr) GTEST_SKIP() << "no GetProcessDpiAwareness; set: " << pw::to_string(a);
  int reported = -1;
  ASSERT_EQ(get(nullptr, &reported), S_OK);
  // GetProcessDpiAwareness reports 1 for system aware and 2 for per-monitor aware. kSystem
  // therefore needs at least 1, and any per-monitor form needs 2.
  EXPECT_GE(reported, a == pw::DpiAwareness::kSystem ? 1 : 2) << pw::to_string(a);
}

// ---- the web-view runtime -------------------------------------------------------

class RuntimeRegistryTest : public ::testing::Test {
 protected:
  // The per-user key of the web-view client; its "pv" value holds the installed version, and
  // TearDown deletes the key after each test.
  std::wstring key = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\Clients\\") + pw::kWebView2ClientGuid;
  void set_version(const wchar_t* pv) {
    HKEY k;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // The byte size includes the terminating null of the string.
    RegSetValueExW(k, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(pv),
                   static_cast<DWORD>((wcslen(pv) + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
  }
  void TearDown() override { RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str()); }
};

TEST_F(RuntimeRegistryTest, FoundOnlyWithARealVersion) {
  EXPECT_EQ(pw::find_webview2_runtime(), std::nullopt);  // never installed under Wine
  set_version(L"0.0.0.0");
  EXPECT_EQ(pw::find_webview2_runtime(), std::nullopt);
  set_version(L"");
  EXPECT_EQ(pw::find_webview2_runtime(), std::nullopt);
  set_version(L"120.0.2210.91");
  EXPECT_EQ(pw::find_webview2_runtime(), std::optional<std::string>("120.0.2210.91"));
}

// The loader's choice among installed runtimes, over a fake registry and
// file system: (per machine?, channel GUID) -> EBWebView folder.
TEST(LocateRuntime, PicksTheFirstUsableInstallation) {
  using Installs = std::map<std::pair<bool, std::wstring>, std::wstring>;
  // The first two channel GUIDs, stable and beta by the names used here.
  const std::wstring stable = pw::kWebView2ChannelGuids[0], beta = pw::kWebView2ChannelGuids[1];
  const std::wstring dll = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  struct Case {
    const char* what;
    Installs installs;
    std::optional<std::wstring> fixed;
    std::optional<std::wstring> expect_dll;  // nothing: no runtime
    int expect_type;
  };
  const std::vector<Case> cases = {
      {"nothing installed", {}, {}, {}, 0},
      {"per user", {{{false, stable}, L"C:\\rt\\120.0.2210.91"}}, {}, L"C:\\rt\\120.0.2210.91" + dll, 0},
      {"per machine before per user",
       {{{false, stable}, L"C:\\u\\120.0.2210.91"}, {{true, stable}, L"C:\\m\\121.0.1.2"}}, {},
       L"C:\\m\\121.0.1.2" + dll, 0},
      {"stable before beta",
       {{{true, beta}, L"C:\\b\\130.0.1.1"}, {{false, stable}, L"C:\\s\\120.0.2210.91"}}, {},
       L"C:\\s\\120.0.2210.91" + dll, 0},
      {"too old is skipped", {{{true, stable}, L"C:\\o\\86.0.615.9"}, {{false, beta}, L"C:\\b\\86.0.616.0"}},
       {}, L"C:\\b\\86.0.616.0" + dll, 0},
      {"folder without a version", {{{false, stable}, L"C:\\rt\\current"}}, {}, {}, 0},
      {"DLL missing", {{{false, stable}, L"C:\\missing\\120.0.2210.91"}}, {}, {}, 0},
      {"fixed folder wins", {{{false, stable}, L"C:\\rt\\120.0.2210.91"}}, L"D:\\fixed", L"D:\\fixed" + dll, 1},
      {"relative fixed folder refused", {}, L"fixed", {}, 0},
  };
  for (const Case& c : cases) {
    pw::RuntimeSources sources;
    // Captures c by reference. It answers a key only when the key equals the ClientState prefix
    // plus the channel GUID of an install with the same per-machine flag.
    sources.read_registry = [&](bool machine, const std::wstring& subkey,
                                const wchar_t* name) -> std::optional<std::wstring> {
      if (std::wstring(name) != L"EBWebView") return std::nullopt;
      for (const auto& [where, folder] : c.installs) {
        if (where.first == machine && subkey == L"Software\\Microsoft\\EdgeUpdate\\ClientState\\" + where.second)
          return folder;
      }
      return std::nullopt;
    };
    // Every path exists except those that contain "missing", so only the "DLL missing" case fails
    // the file check.
    sources.file_exists = [](const std::wstring& path) { return path.find(L"missing") == std::wstring::npos; };
    sources.fixed_folder = c.fixed;
    const auto found = pw::locate_runtime(sources);
    if (!c.expect_dll) {
      EXPECT_EQ(found, std::nullopt) << c.what;
      continue;
    }
    ASSERT_TRUE(found.has_value()) << c.what;
    // Both sides are compared as narrow text so that a failure prints readably.
    EXPECT_EQ(pw::narrow(found->dll), pw::narrow(*c.expect_dll)) << c.what;
    EXPECT_EQ(found->runtime_type, c.expect_type) << c.what;
  }
}

// Records the URLs the dialog would open instead of launching anything.
std::vector<std::wstring> g_opened;
void record_open(const wchar_t* url) { g_opened.emplace_back(url); }

// Only the exact download URL opens, once. The same page with a query, a local program, empty text
// and null are all refused, and nothing is recorded for them.
TEST(MissingRuntimeDialog, HyperlinkOpensOnlyTheDownloadPage) {
  struct Case {
    const wchar_t* href;
    bool opens;
  };
  const Case cases[] = {
      {pw::kWebView2DownloadUrl, true},
      {L"https://developer.microsoft.com/microsoft-edge/webview2/?x", false},
      {L"C:\\Windows\\System32\\calc.exe", false},
      {L"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    g_opened.clear();
    EXPECT_EQ(pw::on_dialog_hyperlink(c.href, &record_open), c.opens);
    EXPECT_EQ(g_opened.size(), c.opens ? 1u : 0u);
  }
}

// ---- the backend and its window ---------------------------------------------------

class NullHost : public shell::BackendHost {
 public:
  // Every host callback does nothing or answers empty; these backend tests never get as far as
  // serving a page.
  void on_page_call(shell::PageCall, shell::Responder) override {}
  std::optional<shell::ServedAsset> serve_local_path(std::string_view) override { return std::nullopt; }
  void on_document_reset(std::string_view) override {}
  shell::NewWindowDecision on_new_window(const shell::NewWindowRequest&) override { return {}; }
  shell::NewWindowDecision new_window_route(const shell::NewWindowRequest&) const override { return {}; }
};

shell::RgbaImage default_icon() {
  // The default icon as RGBA pixels with its configured width and height.
  return {config::kDefaultWindowIcon, config::kDefaultWindowIconWidth, config::kDefaultWindowIconHeight};
}

TEST(Backend, MissingRuntimeShowsTheNoticeAndCreatesNoWindow) {
  int notices = 0;
  // The locator finds no runtime. create_window must fail with kNoRuntime, show the notice exactly
  // once and leave no window of the backend's class.
  auto backend = pw::make_win32_backend([] { return std::optional<pw::RuntimeLocation>(); }, [&] { ++notices; });
  NullHost host;
  ASSERT_TRUE(backend->init(host).has_value());
  auto r = backend->create_window(config::kMainWindow, "index.html", default_icon());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, shell::BackendError::Kind::kNoRuntime);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(FindWindowW(pw::kWindowClassName, nullptr), nullptr);
}

TEST(Backend, RuntimeThatDoesNotLoadIsAnErrorAndLeavesNoWindow) {
  int notices = 0;
  const pw::RuntimeLocation nowhere{L"C:\\nowhere\\120.0.1.2\\EBWebView\\x64\\EmbeddedBrowserWebView.dll", 0,
                                    L"120.0.1.2"};
  // The location names a DLL that does not exist. The test expects kEngineFailed without the
  // notice, since the notice is only for a missing runtime, and no window of the backend's class
  // left open.
  auto backend = pw::make_win32_backend([&] { return std::optional<pw::RuntimeLocation>(nowhere); },
                                        [&] { ++notices; });
  NullHost host;
  ASSERT_TRUE(backend->init(host).has_value());
  auto r = backend->create_window(config::kMainWindow, "index.html", default_icon());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, shell::BackendError::Kind::kEngineFailed) << r.error().message;
  EXPECT_EQ(notices, 0);
  EXPECT_EQ(FindWindowW(pw::kWindowClassName, nullptr), nullptr);  // not left behind
}

TEST(Backend, TasksPostedFromOtherThreadsRunOnTheMainThread) {
  auto backend = pw::make_win32_backend([] { return std::optional<pw::RuntimeLocation>(); }, [] {});
  NullHost host;
  ASSERT_TRUE(backend->init(host).has_value());
  EXPECT_TRUE(backend->on_main_thread());
  bool ran_on_main = false;
  // The worker ends before run_on_thread_with_stack returns, so the task is already queued when
  // run_event_loop starts. The task runs on the main thread, and its request_exit(7) makes the
  // loop return 7.
  auto r = shell::run_on_thread_with_stack(1 << 20, [&] {
    EXPECT_FALSE(backend->on_main_thread());
    backend->post_to_main([&] {
      ran_on_main = backend->on_main_thread();
      backend->request_exit(7);
    });
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(backend->run_event_loop(), 7);
  EXPECT_TRUE(ran_on_main);
}

TEST(Backend, OpensOnlyLinkKindsTheOpenerHandsOver) {
  auto backend = pw::make_win32_backend([] { return std::optional<pw::RuntimeLocation>(); }, [] {});
  // Local paths, file URLs, javascript URLs and empty text all come back as kNotAllowed, so none
  // of them reaches the default handler.
  for (const char* url : {"C:\\Windows\\notepad.exe", "file:///C:/Windows/notepad.exe", "javascript:alert(1)", ""}) {
    const auto opened = backend->open_with_default_handler(url);
    ASSERT_FALSE(opened.has_value()) << url;
    EXPECT_EQ(opened.error().kind, shell::BackendError::Kind::kNotAllowed) << url;
  }
}

// The window of the configuration, with the default icon made from pixels.
TEST(MainWindow, FollowsTheWindowSettings) {
  // Registered with DefWindowProcW, so the window only gets default processing.
  ASSERT_TRUE(pw::register_window_class(DefWindowProcW).has_value());
  HICON icon = pw::icon_from_rgba(default_icon());
  ASSERT_NE(icon, nullptr);
  auto made = pw::create_top_level_window(config::kMainWindow, icon, nullptr);
  ASSERT_TRUE(made.has_value()) << made.error();
  HWND w = *made;
  pump_messages();

  EXPECT_TRUE(IsWindowVisible(w));
  wchar_t title[64] = {};
  GetWindowTextW(w, title, 64);
  // The title must be the configured product name.
  EXPECT_EQ(pw::narrow(title), config::kProductName);

  // The client area is the configured 1280 by 800 scaled by the window's DPI over 96. For example,
  // at 144 DPI the width is 1280 * 144 / 96 = 1920.
  const unsigned dpi = pw::window_dpi(w);
  RECT client;
  GetClientRect(w, &client);
  EXPECT_EQ(client.right - client.left, static_cast<LONG>(1280 * dpi / 96));
  EXPECT_EQ(client.bottom - client.top, static_cast<LONG>(800 * dpi / 96));

  const LONG style = GetWindowLongW(w, GWL_STYLE);
  // The window must have a resizable frame with caption, system menu and both boxes, and must not
  // be topmost.
  for (LONG bit : {WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX}) {
    EXPECT_EQ(style & bit, bit);
  }
  EXPECT_EQ(GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

  // The icon the window shows holds the default icon's pixels.
  auto shown = reinterpret_cast<HICON>(SendMessageW(w, WM_GETICON, ICON_SMALL, 0));
  ASSERT_NE(shown, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(shown, &info));
  // A 32 by 32, 32-bit top-down DIB (the negative height), so rows come out from the top and the
  // buffer holds 32 * 32 * 4 = 4096 bytes.
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
  bmi.bmiHeader.biWidth = 32;
  bmi.bmiHeader.biHeight = -32;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> bgra(4096);
  HDC dc = GetDC(nullptr);
  // GetDIBits returns the number of scan lines copied, here all 32.
  EXPECT_EQ(GetDIBits(dc, info.hbmColor, 0, 32, bgra.data(), &bmi, DIB_RGB_COLORS), 32);
  ReleaseDC(nullptr, dc);
  // GetIconInfo hands back bitmaps that the caller must delete.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  std::vector<std::uint8_t> rgba(4096);
  for (std::size_t i = 0; i < 4096; i += 4) {
    // Swaps the blue and red bytes of each pixel so the result can be compared with the RGBA
    // source.
    rgba[i] = bgra[i + 2], rgba[i + 1] = bgra[i + 1], rgba[i + 2] = bgra[i], rgba[i + 3] = bgra[i + 3];
  }
  EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), config::kDefaultWindowIcon.begin()));

  DestroyWindow(w);
  DestroyIcon(icon);
}

// icon_from_rgba needs width * height * 4 bytes. Eight bytes are far too few for 32 by 32, and a
// zero size is refused as well.
TEST(MainWindow, IconNeedsExactlyWidthTimesHeightPixels) {
  const std::uint8_t few[8] = {};
  EXPECT_EQ(pw::icon_from_rgba({few, 32, 32}), nullptr);
  EXPECT_EQ(pw::icon_from_rgba({few, 0, 0}), nullptr);
}

// ---- the permission answers file ---------------------------------------------------

class PermissionFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The process id in the folder name keeps runs that overlap in time apart.
    folder_ = std::wstring(temp) + L"harumona-permissions-" + std::to_wstring(GetCurrentProcessId());
  }
  void TearDown() override {
    // Deletes the file and its .new companion first, because RemoveDirectoryW only removes an
    // empty folder.
    for (const wchar_t* name : {L"\\permissions", L"\\permissions.new"}) DeleteFileW((folder_ + name).c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  bool exists(const wchar_t* name) const {
    return GetFileAttributesW((folder_ + name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  std::wstring folder_;
};

TEST(PermissionFileAccessList, OneEntryForTheUserAndNothingInherited) {
  // Wine keeps no access lists on files, so the list the file is made with
  // is checked as text.
  EXPECT_EQ(pw::owner_only_access_list(L"S-1-5-21-1004336348-1177238915-682003330-1000"),
            L"D:P(A;;FA;;;S-1-5-21-1004336348-1177238915-682003330-1000)");
}

TEST_F(PermissionFileTest, NoFileReadsEmptyAndTheFirstWriteMakesTheFolder) {
  // Reading before any file exists gives an empty string rather than an error, and the first write
  // creates the folder.
  pw::PermissionFileWin32 file(folder_, "permissions");
  auto nothing = file.read();
  ASSERT_TRUE(nothing.has_value()) << nothing.error();
  EXPECT_EQ(*nothing, "");
  ASSERT_TRUE(file.write("first\n").has_value());
  auto back = file.read();
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, "first\n");
}

TEST_F(PermissionFileTest, WriteReplacesTheFileAndLeavesNothingBeside) {
  pw::PermissionFileWin32 file(folder_, "permissions");
  // The first answer is longer than the second, so a leftover tail of the old text would show in
  // the read.
  ASSERT_TRUE(file.write("a longer first answer\n").has_value());
  // A half-written file of an earlier run that ended early.
  HANDLE leftover = CreateFileW((folder_ + L"\\permissions.new").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(leftover, INVALID_HANDLE_VALUE);
  CloseHandle(leftover);
  // A stale permissions.new must not make the write fail, and no .new file may remain afterwards.
  ASSERT_TRUE(file.write("second\n").has_value());
  // value_or turns a read failure into a mismatch instead of throwing.
  EXPECT_EQ(file.read().value_or("error"), "second\n");
  EXPECT_FALSE(exists(L"\\permissions.new"));
}

}  // namespace

// ---- updates -----------------------------------------------------------------

namespace update_tests {

// The machine's uninstall entry for this program, made and removed by the
// test (the Wine prefix's user may write HKLM).
class MachineEntry {
 public:
  explicit MachineEntry(const std::optional<std::wstring>& location) {
    // Deletes any existing entry first so that each case starts without one; a null location
    // leaves no entry at all.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key().c_str());
    if (!location) return;
    HKEY k = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key().c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != 0)
      throw std::runtime_error("cannot write HKLM");
    RegSetValueExW(k, L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(location->c_str()),
                   static_cast<DWORD>((location->size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
  }
  // Removes the entry so that the next case or test sees none.
  ~MachineEntry() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, key().c_str()); }

 private:
  static std::wstring key() {
    return L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + pw::widen(config::kIdentifier);
  }
};

// Per machine only when the entry's InstallLocation names the same folder, ignoring case and a
// trailing separator. A folder that only shares a prefix with it does not match, and empty values
// give false.
TEST(UpdateInstallKind, PerMachineOnlyWhenTheMachineEntryNamesThisFolder) {
  struct Case {
    std::optional<std::wstring> registered;
    std::wstring folder;
    bool per_machine;
  };
  const Case cases[] = {
      {std::nullopt, L"C:\\Program Files\\Harumona", false},
      {L"C:\\Program Files\\Harumona", L"C:\\Program Files\\Harumona", true},
      // The installer's spelling and the file system's may differ in case
      // and in a trailing separator.
      {L"C:\\Program Files\\Harumona\\", L"c:\\program files\\harumona", true},
      // A per-user copy while a machine-wide one exists elsewhere.
      {L"C:\\Program Files\\Harumona", L"C:\\users\\u\\AppData\\Local\\Programs\\Harumona", false},
      {L"C:\\Program Files\\Harumona", L"C:\\Program Files\\Harumona Other", false},
      {L"", L"", false},
  };
  for (const Case& c : cases) {
    // The entry lasts one iteration; its destructor removes it before the next case writes its
    // own.
    const MachineEntry entry(c.registered);
    EXPECT_EQ(pw::installed_per_machine(c.folder), c.per_machine) << pw::narrow(c.folder);
  }
  // The update command quotes the installer path and passes /S /Relaunch, adding /AllUsers only
  // for a per-machine install.
  EXPECT_EQ(pw::update_command_line(L"C:\\a b\\update-1.2.3-setup.exe", true),
            L"\"C:\\a b\\update-1.2.3-setup.exe\" /S /Relaunch /AllUsers");
  EXPECT_EQ(pw::update_command_line(L"C:\\u\\update-1.2.3-setup.exe", false),
            L"\"C:\\u\\update-1.2.3-setup.exe\" /S /Relaunch");
}

LRESULT CALLBACK plain_procedure(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// Returns the first child window whose text equals text exactly, or null when none does.
HWND button_with_text(HWND parent, const std::wstring& text) {
  struct Search {
    std::wstring text;
    HWND found = nullptr;
  } search{text};
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        wchar_t buffer[256] = {};
        // Passing 255 leaves the last element of the zeroed buffer as the terminator.
        GetWindowTextW(child, buffer, 255);
        if (s->text == buffer) {
          s->found = child;
          // Returning FALSE stops the enumeration at the first match.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The bar takes its height from the top of the window while it shows and
// gives it back when hidden; its buttons call what they say.
TEST(UpdateBar, TakesTheTopOfTheWindowAndCallsItsButtons) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &plain_procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"HarumonaUpdateBarTestParent";
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"bar test", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 800,
                                600, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  // Shown without activation, so the parent does not take the foreground.
  ShowWindow(window, SW_SHOWNOACTIVATE);
  int restarts = 0, laters = 0;
  {
    // The bar lives in the inner scope, so it is destroyed before its parent window.
    auto bar = pw::UpdateBarWin32::create(window, [&] { ++restarts; }, [&] { ++laters; });
    ASSERT_NE(bar, nullptr);
    RECT client{};
    GetClientRect(window, &client);
    // While the bar is hidden, the content area starts at the top of the client area.
    const RECT hidden = pw::content_area(window);
    EXPECT_EQ(hidden.top, client.top);
    EXPECT_FALSE(bar->shown());

    bar->show("1.2.3");
    EXPECT_TRUE(bar->shown());
    // Once the bar shows, the content starts lower by the bar's height while the bottom stays
    // where it was.
    const RECT shown = pw::content_area(window);
    EXPECT_GT(shown.top, client.top);
    EXPECT_EQ(shown.bottom, client.bottom);
    const auto texts = pw::update_bar_texts(false, "1.2.3");
    EXPECT_NE(button_with_text(window, texts.message), nullptr);
    HWND restart = button_with_text(window, texts.restart);
    HWND later = button_with_text(window, texts.later);
    ASSERT_NE(restart, nullptr);
    ASSERT_NE(later, nullptr);
    // The callbacks have run by the time the counts are checked, one call each.
    SendMessageW(restart, BM_CLICK, 0, 0);
    SendMessageW(later, BM_CLICK, 0, 0);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(laters, 1);

    // A resized window keeps the bar across its width.
    SetWindowPos(window, nullptr, 0, 0, 600, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // After resizing to 600 by 500, the bar window, found by its class, must still span the new
    // client width.
    HWND bar_window = FindWindowExW(window, nullptr, L"HarumonaUpdateBar", nullptr);
    ASSERT_NE(bar_window, nullptr);
    RECT bar_rect{};
    GetClientRect(window, &client);
    GetWindowRect(bar_window, &bar_rect);
    EXPECT_EQ(bar_rect.right - bar_rect.left, client.right - client.left);

    bar->hide();
    // Hiding the bar gives its height back to the content area.
    EXPECT_EQ(pw::content_area(window).top, client.top);
  }
  DestroyWindow(window);
}

}  // namespace update_tests
