// Who watches the Windows backend from outside the shipped paths. The
// shipped program installs no observer; the test build of the program links
// one of its own (tests/support/windows/test_observer.cpp) that installs itself at
// start. The events it hears are the trace vocabulary's
// (src/platform/trace_events.json, told through platform/trace_events.hpp).
#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.hpp"
#include "platform/trace_events.hpp"

namespace platform::windows {

class ObserverWin32 : public trace::Listener {
 public:
  /// One event of the trace vocabulary; most observers listen to none.
  void event(std::string_view /*line*/) override {}
  /// The bound for each step of the engine's start (engine_start_bound()),
  /// or nothing for the program's own.
  virtual std::optional<std::chrono::milliseconds> engine_start_bound() { return std::nullopt; }
  /// A window is about to be made from `config` (the test build may change
  /// it, e.g. to a private profile).
  virtual void window_config(config::WindowConfig& /*config*/) {}
  /// The caption of `window` was set dark or light; `result` is what the
  /// system answered.
  virtual void caption_theme(HWND /*window*/, bool /*dark*/, HRESULT /*result*/) {}

  /// What the updater uses instead of the build's settings: a test's own
  /// manifest address (a loopback http one is then allowed), key and
  /// timings. Nothing for the build's own.
  struct UpdateSettings {
    std::string manifest_url;
    std::string origin;
    std::string key_hex;
    std::string running_version;  ///< the version the updater compares against
    std::chrono::milliseconds first_check{1000};
    std::chrono::milliseconds step{5000};  ///< each network step's bound
  };
  virtual std::optional<UpdateSettings> update_settings() { return std::nullopt; }
  /// `folded` notifications of `origin` were held back and are told in
  /// one "N more" notice now.
  virtual void notifications_folded(std::string_view /*origin*/, std::size_t /*folded*/) {}
};

/// Installs `observer` (not owned; it must live until the process ends).
/// Call before the backend starts.
void install_observer(ObserverWin32* observer);

/// The installed observer, or null.
ObserverWin32* observer();

}  // namespace platform::windows
