/*
 * Holds one observer pointer for the process: install_observer replaces it, observer() reads it,
 * and it stays null until something is installed.
 */
#include "platform/windows/observer_win32.hpp"

namespace platform::windows {
namespace {

Observer* g_observer = nullptr;

}  // namespace

void install_observer(Observer* observer) { g_observer = observer; }

Observer* observer() { return g_observer; }

}  // namespace platform::windows
