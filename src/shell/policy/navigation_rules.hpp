// Navigation rules every backend applies, whoever asked for the navigation.
#pragma once

#include <string>
#include <string_view>

namespace shell {

/// True for addresses a web view never loads in any frame: local files.
/// Dropping a file on a view makes the engine navigate to its file: URL when
/// the page does not take the drop; the window must stay where it is, and no
/// page of ours has a reason to show local files either.
bool is_blocked_navigation(std::string_view uri);

/// `url` as an absolute address: one without a scheme is a path under
/// `local_origin` (the window settings give "index.html").
std::string absolute_window_url(std::string_view url, std::string_view local_origin);

}  // namespace shell
