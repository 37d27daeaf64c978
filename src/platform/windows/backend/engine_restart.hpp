// Starting the engine again after its browser process exited.
//
// The exit takes every view of the environment with it, and each of them
// reports it, from the message loop, in no set order. So the rule lives
// here, once: the first report of the views of one engine restarts it for
// every window, and the later reports (from views that are already gone)
// do nothing; the window that reported loads what its crash policy
// decided, the others what they showed, and a window that had loaded
// nothing yet its first address. Each window's crash policy is kept across
// the views it has over time, so a page that keeps taking the engine down
// is counted across the restarts.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "shell/policy/crash_recovery.hpp"

namespace platform::windows {

class EngineRestart {
 public:
  using Decision = shell::CrashRecovery::Decision;
  /// Makes the new engine and the windows' new views; `reporter` is the
  /// window whose view reported first, `decision` what its policy decided.
  using Restart = std::function<void(const std::string& reporter, Decision decision)>;

  explicit EngineRestart(Restart restart) : restart_(std::move(restart)) {}

  /// The crash policy of window `label`.
  shell::CrashRecovery* policy(const std::string& label) { return &policies_[label]; }

  /// How a view of window `label` made now reports the exit
  /// (ViewContextWin32::RestartEngine). It must not outlive this object.
  std::function<void(Decision)> reporter(std::string label);

  /// What one window loads in its new view.
  struct Load {
    bool first_address = false;  ///< its first address (nothing had loaded)
    Decision decision;           ///< else this, carried out by its crash recovery
  };
  /// For the window that reported (`reported`: its decision) or another one
  /// (`shown`: the address it showed).
  static Load after_restart(bool reporter, const Decision& reported, const std::string& shown);

 private:
  Restart restart_;
  std::map<std::string, shell::CrashRecovery> policies_;
  unsigned engine_ = 0;  // engines started again so far: the views' generation
};

}  // namespace platform::windows
