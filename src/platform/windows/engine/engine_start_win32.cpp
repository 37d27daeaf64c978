#include "platform/windows/engine/engine_start_win32.hpp"

#include <windows.h>

#include <cstdio>

#include "platform/windows/backend/observer_win32.hpp"

namespace platform::windows {

std::chrono::milliseconds engine_start_bound() {
  if (ObserverWin32* o = observer()) {
    if (auto bound = o->engine_start_bound()) return *bound;
  }
  return std::chrono::seconds(60);
}

Waited wait_in_message_loop(const bool& done, std::chrono::milliseconds bound) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(bound.count());
  MSG message;
  while (!done) {
    while (!done && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // Kept for the outer loop.
        PostQuitMessage(static_cast<int>(message.wParam));
        return Waited::quit;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done) break;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return Waited::timed_out;
    // Wakes for any message, including one that was already waiting when a
    // dispatch above looked at the queue.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  return Waited::done;
}

std::string unfinished_step(Waited waited, const char* step, std::chrono::milliseconds bound) {
  switch (waited) {
    case Waited::done:
      return {};
    case Waited::quit:
      return std::string("the program was asked to quit while ") + step;
    case Waited::timed_out:
      break;
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(bound).count();
  char figure[32];
  // Whole seconds as such; a test build's shorter bound with its fraction.
  if (bound.count() % 1000 == 0) {
    std::snprintf(figure, sizeof figure, "%lld s", static_cast<long long>(bound.count() / 1000));
  } else {
    std::snprintf(figure, sizeof figure, "%.1f s", seconds);
  }
  return std::string(step) + " did not complete within " + figure;
}

}  // namespace platform::windows
