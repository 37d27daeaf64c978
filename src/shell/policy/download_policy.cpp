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
    case DownloadVerdict::kRefusedRepeated: return "the page started another download without a click";
    case DownloadVerdict::kRefusedOrigin: return "the page in the window is not the service's";
  }
  return {};
}

DownloadVerdict decide_download_by_top(std::string_view top_origin, bool top_admitted) {
  if (top_origin.empty() || top_origin == "null" || !top_admitted) return DownloadVerdict::kRefusedOrigin;
  return DownloadVerdict::kAllowed;
}

DownloadVerdict DownloadPolicy::decide(const DownloadStart& start) {
  if (start.user_gesture) {
    automatic_since_user_action_ = 0;
    return DownloadVerdict::kAllowed;
  }
  if (!same_known_origin(start.initiator_origin, start.top_origin)) return DownloadVerdict::kRefusedFrame;
  if (automatic_since_user_action_ >= 1) return DownloadVerdict::kRefusedRepeated;
  ++automatic_since_user_action_;
  return DownloadVerdict::kAllowed;
}

}  // namespace shell
