// Which navigations a web view refuses, whoever asked for them.
#pragma once

#include <string>
#include <string_view>

namespace platform::linux_ {

/// True for addresses the web view never loads in any frame: local files.
/// Dropping a file on the view makes the engine navigate to its file: URL
/// when the page does not take the drop; the window must stay where it is,
/// and no page of ours has a reason to show local files either.
bool is_blocked_navigation(std::string_view uri);

/// `url` as an absolute address: one without a scheme is a path under the
/// local origin (the window settings give "index.html").
std::string absolute_window_url(std::string_view url);

}  // namespace platform::linux_
