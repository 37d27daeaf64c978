/*
 * Holds one process-wide observer pointer, set by install_observer, and returns it both as the
 * Windows observer and as the trace listener.
 */
#include "platform/windows/backend/observer_win32.hpp"

namespace platform::windows {
namespace {

ObserverWin32* g_observer = nullptr;

}  // namespace

void install_observer(ObserverWin32* observer) { g_observer = observer; }

ObserverWin32* observer() { return g_observer; }

}  // namespace platform::windows

platform::trace::Listener* platform::trace::listener() { return platform::windows::observer(); }
