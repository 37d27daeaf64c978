// GNOME's idle time: Mutter's idle monitor on the session bus.
#pragma once

#include <memory>
#include <string>

#include "activity/probes.hpp"

namespace platform::linux_ {

class MutterIdleMonitor {
 public:
  /// The session bus's monitor, if org.gnome.Mutter.IdleMonitor has an
  /// owner there now; nothing otherwise.
  static std::unique_ptr<MutterIdleMonitor> find();
  ~MutterIdleMonitor();
  MutterIdleMonitor(const MutterIdleMonitor&) = delete;
  MutterIdleMonitor& operator=(const MutterIdleMonitor&) = delete;

  /// GetIdletime of the core monitor (all input devices). Safe from any
  /// thread: a GDBus connection serialises its own traffic.
  base::Expected<activity::IdleDuration, std::string> idle_time();

 private:
  struct Bus;
  explicit MutterIdleMonitor(std::unique_ptr<Bus> bus);
  std::unique_ptr<Bus> bus_;
};

}  // namespace platform::linux_
