// Windows-side helper of the Wine test drivers (run_wine_checks.py):
//
//   wine_tool idle-window        shows a window and answers "idle" lines on
//                                stdin with the idle milliseconds; "quit" ends
//   wine_tool wait-window TITLE TEXT
//                                waits up to 20 s for a shown top-level window
//                                of that title with a control whose text holds
//                                TEXT, then prints its class, whether it is the
//                                foreground window, and its controls' texts
//   wine_tool window-icon        the default window icon's pixels, in hex
//   wine_tool press-button TEXT  waits up to 20 s for a shown top-level window
//                                with a button whose text holds TEXT, prints
//                                the window's title and its controls' texts,
//                                and presses that button
//   wine_tool press-escape TEXT  the same, but dismisses that window as Esc
//                                does (through its close box: see below)
//   wine_tool file-access PATH   the access list of a file, as SDDL
//   wine_tool record FILE ARG    appends ARG and a newline to FILE (a stand-in
//                                default handler for addresses)
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "platform/windows/probes/probes_win32.hpp"
#include "platform/windows/support/text_win32.hpp"
#include "config/window_icon.hpp"

namespace {

int idle_window() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"HarumonaIdleTarget";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, wc.lpszClassName, L"idle target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1024, 768,
                           nullptr, nullptr, wc.hInstance, nullptr);
  SetForegroundWindow(w);
  const DWORD main_thread = GetCurrentThreadId();
  // Input reaches the last-input time only while some thread of the desktop
  // reads its messages, so the main thread pumps and a second one talks.
  std::thread talker([main_thread] {
    std::string line;
    std::printf("ready\n");
    std::fflush(stdout);
    while (std::getline(std::cin, line)) {
      if (line == "quit") break;
      auto ticks = platform::windows::ProbesWin32::read_idle_ticks();
      if (ticks) {
        std::printf("%lu\n", static_cast<unsigned long>(ticks->tick_count - ticks->last_input_tick));
      } else {
        std::printf("error %s\n", ticks.error().c_str());
      }
      std::fflush(stdout);
    }
    PostThreadMessageW(main_thread, WM_QUIT, 0, 0);
  });
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  talker.join();
  return 0;
}

BOOL CALLBACK collect_child(HWND child, LPARAM out) {
  wchar_t text[2048] = {};
  wchar_t cls[128] = {};
  GetWindowTextW(child, text, 2048);
  GetClassNameW(child, cls, 128);
  *reinterpret_cast<std::string*>(out) += "child " + platform::windows::narrow(cls) + ": " +
                                          platform::windows::narrow(text) + "\n";
  return TRUE;
}

int wait_window(const std::wstring& title, const std::string& text) {
  for (int i = 0; i < 200; ++i, Sleep(100)) {
    HWND w = FindWindowW(nullptr, title.c_str());
    if (w == nullptr || !IsWindowVisible(w)) continue;
    // The dialog exists before its controls have their texts: wait for the
    // expected one.
    std::string children;
    EnumChildWindows(w, &collect_child, reinterpret_cast<LPARAM>(&children));
    if (children.find(text) == std::string::npos) continue;
    wchar_t cls[128] = {};
    GetClassNameW(w, cls, 128);
    std::printf("class %s\nforeground %d\n%s", platform::windows::narrow(cls).c_str(),
                GetForegroundWindow() == w, children.c_str());
    return 0;
  }
  std::printf("not found\n");
  return 1;
}

struct ButtonSearch {
  std::wstring text;
  HWND button = nullptr;
};

BOOL CALLBACK find_button(HWND child, LPARAM data) {
  auto* search = reinterpret_cast<ButtonSearch*>(data);
  wchar_t text[512] = {};
  wchar_t cls[64] = {};
  GetWindowTextW(child, text, 512);
  GetClassNameW(child, cls, 64);
  if (_wcsicmp(cls, L"Button") == 0 && std::wstring(text).find(search->text) != std::wstring::npos) {
    search->button = child;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK find_window_with_button(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<ButtonSearch*>(data);
  if (!IsWindowVisible(window)) return TRUE;
  EnumChildWindows(window, &find_button, data);
  return search->button == nullptr;
}

// `escape`: instead of clicking, the user presses Esc in the window that
// has the button.
int press_button(const std::wstring& text, bool escape = false) {
  for (int i = 0; i < 200; ++i, Sleep(100)) {
    ButtonSearch search{text};
    EnumWindows(&find_window_with_button, reinterpret_cast<LPARAM>(&search));
    if (search.button == nullptr) continue;
    HWND top = GetAncestor(search.button, GA_ROOT);
    wchar_t title[512] = {};
    GetWindowTextW(top, title, 512);
    std::string children;
    EnumChildWindows(top, &collect_child, reinterpret_cast<LPARAM>(&children));
    std::printf("title %s\n%s", platform::windows::narrow(title).c_str(), children.c_str());
    std::fflush(stdout);
    if (escape) {
      // Wine's task dialog takes neither a posted Esc key nor an IDCANCEL
      // command it has no button for; its close box is the same dismissal
      // (the dialog ends with IDCANCEL either way).
      PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      // Gone before the next prompt is looked for.
      for (int j = 0; j < 100 && IsWindow(top) && IsWindowVisible(top); ++j) Sleep(100);
    } else {
      SendMessageW(search.button, BM_CLICK, 0, 0);
    }
    return 0;
  }
  std::printf("not found\n");
  return 1;
}

int file_access(const std::wstring& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                            nullptr, &descriptor) != ERROR_SUCCESS) {
    std::printf("error\n");
    return 1;
  }
  LPWSTR text = nullptr;
  ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                       nullptr);
  std::printf("%s\n", text != nullptr ? platform::windows::narrow(text).c_str() : "");
  LocalFree(text);
  LocalFree(descriptor);
  return 0;
}

int record(const std::wstring& file, const std::string& arg) {
  FILE* out = _wfopen(file.c_str(), L"ab");
  if (out == nullptr) return 1;
  std::fprintf(out, "%s\n", arg.c_str());
  std::fclose(out);
  return 0;
}

int window_icon() {
  for (std::uint8_t b : config::kDefaultWindowIcon) std::printf("%02x", b);
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "idle-window") return idle_window();
  if (command == "wait-window" && argc > 3) return wait_window(platform::windows::widen(argv[2]), argv[3]);
  if (command == "window-icon") return window_icon();
  if (command == "press-button" && argc > 2) return press_button(platform::windows::widen(argv[2]));
  if (command == "press-escape" && argc > 2) return press_button(platform::windows::widen(argv[2]), true);
  if (command == "record" && argc > 3) return record(platform::windows::widen(argv[2]), argv[3]);
  if (command == "file-access" && argc > 2) return file_access(platform::windows::widen(argv[2]));
  std::fprintf(stderr, "usage: wine_tool idle-window | wait-window TITLE TEXT | window-icon | press-button TEXT | press-escape TEXT | "
               "file-access PATH | record FILE ARG\n");
  return 2;
}
