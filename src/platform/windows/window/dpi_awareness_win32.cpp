/*
 * Sets the process's DPI awareness at run time by trying the system's calls from newest to oldest.
 * Each system function is looked up by name once and kept in a function-local static.
 * system_dpi_awareness_calls wraps the ones found as plain function pointers, and
 * apply_dpi_awareness tries whatever set it is given in order. make_process_dpi_aware runs both
 * once and keeps the outcome, so later calls return it without asking the system again.
 */
#include "platform/windows/window/dpi_awareness_win32.hpp"

#include <windows.h>

namespace platform::windows {
namespace {

// The context handles and the shcore value, spelled out because the headers
// only declare them for newer _WIN32_WINNT than the image's minimum.
const HANDLE kContextPerMonitorV1 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));
const HANDLE kContextPerMonitorV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
constexpr int kProcessPerMonitorDpiAware = 2;

using SetContextFn = BOOL(WINAPI*)(HANDLE);
using SetShcoreFn = HRESULT(WINAPI*)(int);
using SetAwareFn = BOOL(WINAPI*)();

template <class Fn>
Fn lookup(HMODULE module, const char* name) {
  // A module that failed to load, such as a shcore.dll missing from System32, gives nullptr here
  // instead of reaching GetProcAddress.
  if (module == nullptr) return nullptr;
  // GetProcAddress returns nullptr for an export the system lacks, so such a function stays unset
  // in the calls.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

HMODULE user32() { return GetModuleHandleW(L"user32.dll"); }

SetContextFn set_context() {
  // The static is initialised once, with thread-safe initialisation, so the lookup runs on the
  // first call only.
  static const SetContextFn fn = lookup<SetContextFn>(user32(), "SetProcessDpiAwarenessContext");
  return fn;
}

SetShcoreFn set_shcore() {
  // Only from System32: a shcore.dll next to the executable or in the
  // current folder must not be loaded in its place.
  static const SetShcoreFn fn = lookup<SetShcoreFn>(
      LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), "SetProcessDpiAwareness");
  return fn;
}

SetAwareFn set_aware() {
  static const SetAwareFn fn = lookup<SetAwareFn>(user32(), "SetProcessDPIAware");
  return fn;
}

}  // namespace

std::string_view to_string(DpiAwareness a) {
  switch (a) {
    case DpiAwareness::kPerMonitorV2: return "per-monitor v2";
    case DpiAwareness::kPerMonitorV1: return "per-monitor v1";
    case DpiAwareness::kPerMonitorShcore: return "per-monitor (shcore)";
    case DpiAwareness::kSystem: return "system";
    case DpiAwareness::kUnaware: return "unaware";
  }
  // Reached only for a value outside the enumerators.
  return "unaware";
}

DpiAwarenessCalls system_dpi_awareness_calls() {
  DpiAwarenessCalls calls;
  if (set_context() != nullptr) {
    // Capture-free lambdas convert to plain function pointers, so they call the cached getter
    // again instead of capturing its result.
    calls.set_context_v2 = [] { return set_context()(kContextPerMonitorV2) != FALSE; };
    calls.set_context_v1 = [] { return set_context()(kContextPerMonitorV1) != FALSE; };
  }
  if (set_shcore() != nullptr) {
    calls.set_shcore_per_monitor = [] { return SUCCEEDED(set_shcore()(kProcessPerMonitorDpiAware)); };
  }
  if (set_aware() != nullptr) {
    calls.set_system_aware = [] { return set_aware()() != FALSE; };
  }
  return calls;
}

DpiAwareness apply_dpi_awareness(const DpiAwarenessCalls& calls) {
  // A missing call is skipped and a refused one falls through, so a system that rejects v2 still
  // tries v1, then shcore, then system.
  if (calls.set_context_v2 != nullptr && calls.set_context_v2()) return DpiAwareness::kPerMonitorV2;
  if (calls.set_context_v1 != nullptr && calls.set_context_v1()) return DpiAwareness::kPerMonitorV1;
  if (calls.set_shcore_per_monitor != nullptr && calls.set_shcore_per_monitor()) {
    return DpiAwareness::kPerMonitorShcore;
  }
  if (calls.set_system_aware != nullptr && calls.set_system_aware()) return DpiAwareness::kSystem;
  return DpiAwareness::kUnaware;
}

DpiAwareness make_process_dpi_aware() {
  // The order runs once per process; a later call gets the first result.
  static const DpiAwareness result = apply_dpi_awareness(system_dpi_awareness_calls());
  return result;
}

}  // namespace platform::windows
