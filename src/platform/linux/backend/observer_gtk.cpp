#include "platform/linux/backend/observer_gtk.hpp"

#include <atomic>

namespace platform::linux_ {
namespace {

std::atomic<ObserverGtk*> installed{nullptr};

}  // namespace

void install_observer(ObserverGtk* o) { installed.store(o, std::memory_order_release); }

ObserverGtk* observer() { return installed.load(std::memory_order_acquire); }

}  // namespace platform::linux_
