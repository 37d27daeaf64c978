// Which navigations the Linux web view refuses, and where its relative
// window addresses point: the shell's rules, under this backend's origin.
#pragma once

#include <string>
#include <string_view>

#include "platform/linux/view/schemes_gtk.hpp"
#include "shell/policy/navigation_rules.hpp"

namespace platform::linux_ {

using shell::is_blocked_navigation;

/// `url` as an absolute address under the local origin.
inline std::string absolute_window_url(std::string_view url) {
  return shell::absolute_window_url(url, kLocalOrigin);
}

}  // namespace platform::linux_
