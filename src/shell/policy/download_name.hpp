// The file name a download is saved under, the same on every platform.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shell {

/// Room left under the file-system limit of 255 bytes for " (NNNN)".
inline constexpr std::size_t kMaxDownloadName = 200;

/// How one character of a suggested name is written into the saved name.
enum class NameCharacter {
  kKept,
  kUnderscore,  ///< a control or direction control: visible, so nothing hides behind it
  kSpace,       ///< a space or separator other than U+0020
  kDropped,     ///< an invisible format character (zero-width, word joiner, BOM...)
};

/// The rule for one code point (a Unicode scalar value).
NameCharacter classify_name_character(char32_t cp);

/// The file name a download is saved under, from the name the engine
/// suggests (taken from the server or the page, so untrusted): the last
/// path segment only ('/' and '\' both separate); controls (C0, DEL, C1)
/// and direction controls made '_', other spaces and separators (Zs, Zl,
/// Zp) made ' ', other format characters (Cf) dropped; leading dots and
/// spaces and trailing spaces dropped; at most kMaxDownloadName bytes (the
/// extension kept); a name ending in an engine's partial-file suffix
/// (".wkdownload", ".crdownload") has that suffix's dot made '_'; and
/// "download" when nothing is left. The result is valid UTF-8 and can never
/// name a folder, a hidden file or a place outside the folder it goes into.
std::string safe_download_name(std::string_view suggested);

/// `name` with " (n)" before its extension, for the n-th name tried when
/// earlier ones exist: "report.pdf" -> "report (2).pdf", "a.tar.gz" ->
/// "a (2).tar.gz", "README" -> "README (2)". n == 0 gives `name`.
std::string numbered_download_name(std::string_view name, unsigned n);

/// Where the extension of `name` starts (name.size() when it has none):
/// the last dot that is not the first character, with a ".tar" in front of
/// it kept with it.
std::size_t download_extension_start(std::string_view name);

}  // namespace shell
