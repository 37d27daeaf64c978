// Which downloads a window's page may start on its own. The same rule on
// every platform; the backend supplies what its engine reports (the origin
// of the frame that started a download, whether a user gesture did) and
// when the user acts in the window. Nothing here comes from page values.
#pragma once

#include <string>
#include <string_view>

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
};

enum class DownloadVerdict {
  kAllowed,
  kRefusedFrame,     ///< another origin's frame, no user gesture
  kRefusedRepeated,  ///< a second download without a user gesture since the user last acted
  kRefusedOrigin,    ///< the window's top document is not of an admitted origin
};

/// Short English reason of a refusal for the notice, e.g. "it came from a
/// frame of another site without a click"; empty for kAllowed.
std::string_view refusal_reason(DownloadVerdict verdict);

/// The rule for one window:
/// - a download started with a user gesture is allowed;
/// - without one, a download from a frame whose origin is not the top
///   document's (or is unknown, or opaque) is refused;
/// - of the top document's own downloads without a gesture, the first
///   since the user last acted in the window is allowed and the later ones
///   are refused, whatever documents come and go meanwhile (a page that
///   reloads itself does not start over).
/// The part of the rule a backend can apply when its engine reports only
/// the window's top document, neither the frame that started a download nor
/// a gesture (WebView2): allowed while the top document's origin is
/// admitted, refused (kRefusedOrigin) while it is not, or is unknown or
/// opaque. Telling the frame and the gesture apart is then the engine's.
DownloadVerdict decide_download_by_top(std::string_view top_origin, bool top_admitted);

class DownloadPolicy {
 public:
  DownloadVerdict decide(const DownloadStart& start);

  /// The user pressed a key or a mouse button in the window.
  void on_user_action() { automatic_since_user_action_ = 0; }

 private:
  unsigned automatic_since_user_action_ = 0;
};

}  // namespace shell
