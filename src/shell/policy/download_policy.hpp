// Which downloads a window's page may start on its own. The same rule on
// every platform; the backend supplies what its engine reports (the origin
// of the frame that started a download, whether a user gesture did) and
// when the user acts in the window. Nothing here comes from page values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/policy/action_budget.hpp"

namespace shell {

/// One download as the engine reports its start.
struct DownloadStart {
  /// The origin of the window's top document (serialised, e.g.
  /// "https://example.com"); empty when unknown.
  std::string_view top_origin;
  /// The origin of the document that started the download, as the engine
  /// gave it; empty when the engine could not tell (then it counts as
  /// another origin's).
  std::string_view initiator_origin;
  /// The engine saw a user gesture (a click, a key) start it.
  bool user_gesture = false;
  /// Where the user's last action went, as GestureHolder hears it: the
  /// frame of another origin a message passed it to (empty when none), and
  /// the frame the user clicked or typed in.
  std::string_view gesture_passed_to = {};
  std::string_view input_origin = {};
};

enum class DownloadVerdict {
  kAllowed,
  kRefusedFrame,     ///< another origin's frame, no user gesture
  kRefusedRepeated,  ///< a second download, with or without a gesture, since the user last acted
  kRefusedOrigin,    ///< the window's top document is not of an admitted origin
  kRefusedForwarded,  ///< a frame started it with a click the page passed it (postMessage)
};

/// Short English reason of a refusal for the notice, e.g. "it came from a
/// frame of another site without a click"; empty for kAllowed.
std::string_view refusal_reason(DownloadVerdict verdict);

/// The rule for one window:
/// - without a user gesture, a download from a frame whose origin is not
///   the top document's (or is unknown, or opaque) is refused;
/// - with one, while a frame of another origin holds a gesture the page
///   passed it (`gesture_passed_to`), a download from any frame but the one
///   the user used is refused: the engine's gesture travels with a message,
///   so it is not that frame's user's;
/// - otherwise each action of the user's in the window buys one download
///   (and the page gets one before the user first acts), whether the
///   engine saw a gesture or not: a gesture the engine carries through
///   timers buys no second one, and a page that reloads itself does not
///   start over.
/// (DownloadPolicy, below.)
///
/// The part of the rule a backend can apply when its engine reports only
/// the window's top document, neither the frame that started a download nor
/// a gesture (WebView2): allowed while the top document's origin is
/// admitted, refused (kRefusedOrigin) while it is not, or is unknown or
/// opaque. Telling the frame and the gesture apart is then the engine's.
DownloadVerdict decide_download_by_top(std::string_view top_origin, bool top_admitted);

class DownloadPolicy {
 public:
  /// `budget` is the window's (it outlives the policy).
  explicit DownloadPolicy(ActionBudget& budget) : budget_(budget) {}

  DownloadVerdict decide(const DownloadStart& start);

 private:
  ActionBudget& budget_;
};

/// The size above which a download the page started without the user's
/// action asks first (a build-time setting).
std::uint64_t download_ask_above();

/// Whether a download asks the user before it is saved: one the page
/// started on its own (no gesture of the engine's) whose length is unknown
/// (`length` empty: an endless stream would fill the disk) or above
/// download_ask_above().
bool download_asks_first(bool user_gesture, std::optional<std::uint64_t> length);

}  // namespace shell
