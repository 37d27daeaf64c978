/*
 * Applies the per-window download rule in three steps: an origin check on the frame that started
 * the download, a check for a gesture forwarded to another origin's frame, and then one download
 * per user action, taken from the shared ActionBudget. The size above which a download asks first
 * comes from a build-time megabyte setting.
 */
#include "shell/policy/download_policy.hpp"

namespace shell {
namespace {

// "null" is how an opaque origin serialises: it matches nothing, itself
// included.
bool same_known_origin(std::string_view a, std::string_view b) {
  return !a.empty() && a != "null" && a == b;
}

}  // namespace

std::string_view refusal_reason(DownloadVerdict verdict) {
  switch (verdict) {
    case DownloadVerdict::kAllowed: return {};
    case DownloadVerdict::kRefusedFrame: return "a frame of another site started it without a click";
    case DownloadVerdict::kRefusedRepeated: return "the page started another download without a new click";
    case DownloadVerdict::kRefusedOrigin: return "the page in the window is not the service's";
    case DownloadVerdict::kRefusedForwarded: return "a frame of another site started it with a click made elsewhere";
  }
  return {};
}

DownloadVerdict decide_download_by_top(std::string_view top_origin, bool top_admitted) {
  if (top_origin.empty() || top_origin == "null" || !top_admitted) return DownloadVerdict::kRefusedOrigin;
  return DownloadVerdict::kAllowed;
}

DownloadVerdict DownloadPolicy::decide(const DownloadStart& start) {
  // Both origin checks run before spend, so a download refused by them does not use up the
  // action's one download.
  if (!start.user_gesture && !same_known_origin(start.initiator_origin, start.top_origin)) {
    return DownloadVerdict::kRefusedFrame;
  }
  if (start.user_gesture && !start.gesture_passed_to.empty() &&
      !same_known_origin(start.initiator_origin, start.input_origin)) {
    return DownloadVerdict::kRefusedForwarded;
  }
  return budget_.spend(ActionUse::kDownload) ? DownloadVerdict::kAllowed : DownloadVerdict::kRefusedRepeated;
}

// The product is computed in 64 bits; a setting of 100 gives 104,857,600 bytes.
std::uint64_t download_ask_above() { return std::uint64_t{HARUMONA_DOWNLOAD_ASK_ABOVE_MB} * 1024 * 1024; }

bool download_asks_first(bool user_gesture, std::optional<std::uint64_t> length) {
  // A download the engine saw a gesture start never asks, whatever its length.
  if (user_gesture) return false;
  return !length || *length > download_ask_above();
}

}  // namespace shell
