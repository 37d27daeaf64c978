/*
 * Holds one process-wide observer pointer that any thread can install or read, ordered by release
 * and acquire.
 */
#include "platform/linux/observer.hpp"

#include <atomic>

namespace platform::linux_ {
namespace {

std::atomic<Observer*> installed{nullptr};

}  // namespace

void install_observer(Observer* o) { installed.store(o, std::memory_order_release); }

Observer* observer() { return installed.load(std::memory_order_acquire); }

}  // namespace platform::linux_
