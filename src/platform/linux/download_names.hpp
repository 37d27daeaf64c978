// The names and the folder downloads are saved under. Toolkit-free, so the
// rules are tested without a display.
#pragma once

#include <string>
#include <string_view>

namespace platform::linux_ {

/// The file name a download is saved under, from the name the engine
/// suggests (taken from the server or the page, so untrusted): the last
/// path segment only ('/' and '\' both separate), control and bidi-control
/// characters replaced by '_', leading dots and spaces and trailing spaces
/// dropped, at most kMaxDownloadName bytes (the extension kept), and
/// "download" when nothing is left. The result is valid UTF-8 and can never
/// name a folder, a hidden file or a place outside the folder it goes into.
std::string safe_download_name(std::string_view suggested);

/// Room left under the file-system limit of 255 bytes for " (NNNN)".
inline constexpr std::size_t kMaxDownloadName = 200;

/// `name` with " (n)" before its extension, for the n-th name tried when
/// earlier ones exist: "report.pdf" -> "report (2).pdf", "a.tar.gz" ->
/// "a (2).tar.gz", "README" -> "README (2)". n == 0 gives `name`.
std::string numbered_download_name(std::string_view name, unsigned n);

/// The folder downloads go into: the user's configured download folder
/// when it is an absolute path, else the home folder (also what the
/// configuration holds when the user has no separate download folder).
std::string downloads_folder(std::string_view configured, std::string_view home);

}  // namespace platform::linux_
