// The page access grants: which shell and facility commands local pages in
// the window `main` may call, and the link-opening facility's allowed targets.
//
// Fixed at build time. The shell compiles the window patterns when it
// assembles the application context; nothing changes them at run time.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace config {

/// Which pages an access entry applies to. Every entry of this program is
/// for local pages; remote pages get no shell command at all.
enum class OriginClass { kLocal, kRemote };

/// One granted command.
struct AccessGrant {
  std::string_view command;         ///< "plugin:<facility>|<command>"
  OriginClass origin_class;
  std::string_view window_pattern;  ///< glob over the calling window's label
};

/// The 91 granted commands: the shell core's default sets (app, event,
/// window, webview, path, image, resources, menu, tray), the deep-link
/// facility's `get_current` and the link-opener's `open_url` and
/// `reveal_item_in_dir`.
std::span<const AccessGrant> access_grants();

/// Number of entries in access_grants().
inline constexpr std::size_t kAccessGrantCount = 91;

/// Address patterns the link-opening facility may open (its deny list is empty).
inline constexpr std::array<std::string_view, 4> kOpenerAllowedUrls{
    "mailto:*", "tel:*", "http://*", "https://*"};

}  // namespace config
