#include "platform/windows/probes/probes_win32.hpp"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/windows/support/text_win32.hpp"

namespace platform::windows {
namespace {

using PreciseTimeFn = void(WINAPI*)(LPFILETIME);

// GetSystemTimePreciseAsFileTime exists from Windows 8 on; the image's
// minimum is 6.0, so it is looked up by name and the coarse clock (same
// epoch and units, ~15 ms steps) stands in where it is missing.
PreciseTimeFn precise_time_function() {
  static const PreciseTimeFn fn = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC proc = kernel != nullptr ? GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime") : nullptr;
    return reinterpret_cast<PreciseTimeFn>(reinterpret_cast<void*>(proc));
  }();
  return fn;
}

std::wstring window_text(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  // The title may change between the two calls; the buffer bounds the copy.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return text;
}

}  // namespace

base::Expected<IdleTicks, std::string> ProbesWin32::read_idle_ticks() {
  IdleTicks ticks;
  ticks.tick_count = GetTickCount();  // first, so the difference is never "negative"
  LASTINPUTINFO info;
  info.cbSize = sizeof(LASTINPUTINFO);
  info.dwTime = 0;
  static_assert(sizeof(LASTINPUTINFO) == 8);
  if (GetLastInputInfo(&info) == 0) return base::Unexpected(std::string(activity::kIdleProbeFailure));
  ticks.last_input_tick = info.dwTime;
  return ticks;
}

base::Expected<activity::IdleDuration, std::string> ProbesWin32::do_read_idle_time() {
  const auto ticks = read_idle_ticks();
  if (!ticks) return base::Unexpected(ticks.error());
  return idle_duration_from_ticks(*ticks);
}

std::wstring process_image_path(unsigned long process_id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (process == nullptr) return {};
  std::vector<wchar_t> buffer(32768);  // the longest path the system allows
  DWORD size = static_cast<DWORD>(buffer.size());
  std::wstring path;
  if (QueryFullProcessImageNameW(process, 0, buffer.data(), &size) != 0) path.assign(buffer.data(), size);
  CloseHandle(process);
  return path;
}

std::string file_description(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<unsigned char> block(size);
  if (GetFileVersionInfoW(path.c_str(), 0, size, block.data()) == 0) return {};

  struct Translation {
    WORD language;
    WORD code_page;
  };
  void* value = nullptr;
  UINT value_size = 0;
  if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &value_size) == 0 ||
      value_size < sizeof(Translation)) {
    return {};
  }
  const auto* first = static_cast<const Translation*>(value);
  wchar_t key[64];
  std::swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\FileDescription", first->language, first->code_page);
  wchar_t* text = nullptr;
  UINT length = 0;
  if (VerQueryValueW(block.data(), key, reinterpret_cast<void**>(&text), &length) == 0 || text == nullptr) {
    return {};
  }
  // The length counts the terminating NUL when there is one; stop at the
  // first NUL either way.
  std::wstring_view description(text, length);
  description = description.substr(0, description.find(L'\0'));
  return narrow(description);
}

base::Expected<activity::ForegroundWindow, std::string> ProbesWin32::do_query_foreground_window() {
  HWND window = GetForegroundWindow();
  if (window == nullptr) return base::Unexpected(std::string("no foreground window"));
  activity::ForegroundWindow result;
  result.title = narrow(window_text(window));
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  if (process_id != 0) {
    const std::wstring path = process_image_path(process_id);
    if (!path.empty()) result.display_name = file_description(path);
  }
  return result;
}

std::uint64_t ProbesWin32::system_time_as_file_time() {
  FILETIME now;
  if (PreciseTimeFn precise = precise_time_function()) {
    precise(&now);
  } else {
    GetSystemTimeAsFileTime(&now);
  }
  return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

std::uint64_t ProbesWin32::do_unix_seconds() { return unix_seconds_from_file_time(system_time_as_file_time()); }

SystemClock system_clock_in_use() {
  return precise_time_function() != nullptr ? SystemClock::precise : SystemClock::coarse;
}

}  // namespace platform::windows

namespace activity {

DesktopProbes& platform_probes() {
  static platform::windows::ProbesWin32 probes;
  return probes;
}

}  // namespace activity
