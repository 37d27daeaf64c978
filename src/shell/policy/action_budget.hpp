// What one action of the user's buys a window's page. The engines carry a
// click's "user gesture" through timers, promise chains and windows opened
// empty, so their word alone would let one click start any number of
// downloads, windows or print dialogs. Here each key press or click in the
// window buys at most one of each; the backend reports the user's input
// and asks before carrying out what the page started.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

namespace shell {

/// Time on the backend's monotonic clock.
using Millis = std::chrono::milliseconds;

enum class ActionUse : std::size_t {
  kDownload,   ///< a download, with or without the engine's gesture
  kNewWindow,  ///< a new window the shell routes (main window, default handler, or one opened empty)
  kPrint,      ///< the print dialog
  kCount,
};

/// How long after the user's action a window opened empty may still pass
/// the action on to the address its opener sends it to, and a frame the
/// page messaged may still hold its gesture.
inline constexpr Millis kActionAnswerWithin{5000};

class ActionBudget {
 public:
  /// The page's first download on its own, before the user acted, is
  /// allowed (a service's "your file is being prepared" page); nothing else
  /// is bought before an action.
  ActionBudget();

  /// The user pressed a key or a mouse button in the window.
  void on_user_action();

  /// Takes one `use` from the last action; false when that action already
  /// bought one, or there was none. No time bound: the engine paces a
  /// page's print() calls itself (seconds apart under load), and its own
  /// gesture ends what a click may open.
  bool spend(ActionUse use);

  /// Counts a refusal of `use` (a failed spend, or one refused by another
  /// rule); true for the first since the user last acted: the notice says
  /// that one, the later ones are only counted.
  bool refuse(ActionUse use);

  /// Refusals of `use` since the user last acted.
  unsigned refused(ActionUse use) const { return refused_[index(use)]; }

 private:
  static constexpr std::size_t index(ActionUse use) { return static_cast<std::size_t>(use); }
  static constexpr std::size_t kUses = static_cast<std::size_t>(ActionUse::kCount);

  std::array<bool, kUses> left_{};
  std::array<unsigned, kUses> refused_{};
};

/// Whether a window opened empty at `opened` may still pass on the action
/// that opened it at `now` (once: its first real address).
bool empty_window_inherits(Millis opened, Millis now);

}  // namespace shell
