// Files the user drops on the window from another program, handed to the
// page by the program where the engine gives the drop no file access
// (WebKitGTK since its fix for CVE-2025-13947: a page could drag its own
// list of file addresses and read the files back). Only what the user
// dropped from outside is ever given, once, to a document of the window's
// top origin; nothing here comes from page values but the asking origin.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/policy/action_budget.hpp"

namespace shell {

/// How long after the drop its files may be asked for, once.
inline constexpr Millis kDropHandoverWithin{10'000};

/// The most bytes one drop gives the page, all files together (a build
/// setting, HARUMONA_DROP_LIMIT_MB).
std::uint64_t dropped_files_limit();

/// What a dropped path turned out to be, once opened.
enum class DroppedFileKind { kRegular, kFolder, kOther, kUnreadable };

enum class DroppedFileVerdict { kGiven, kFolder, kNotAFile, kUnreadable, kTooLarge };

/// One dropped file, in drop order, after `given_so_far` bytes of earlier
/// ones were given: only regular files the user can read, and only while
/// the drop stays within dropped_files_limit(); a file that does not fit is
/// left out and later smaller ones may still be given.
DroppedFileVerdict decide_dropped_file(DroppedFileKind kind, std::uint64_t size, std::uint64_t given_so_far);

/// Why a file was left out, for the notice: English and Japanese ("it is a
/// folder" / "フォルダーです"); empty for kGiven.
std::string_view dropped_file_reason(DroppedFileVerdict verdict);
std::string_view dropped_file_reason_ja(DroppedFileVerdict verdict);

/// The last drop of files from outside the window, until a page takes it.
class DropHandover {
 public:
  /// The user dropped `paths` (local files, in order) from another program.
  void on_external_drop(std::vector<std::string> paths, Millis now);
  /// A drop whose data the page itself made (its own drag): it has nothing
  /// to give, and any earlier drop is no longer the one the page sees.
  void on_page_drop();

  /// The paths of the last external drop, for a document of `asking_origin`
  /// in a window whose top document is of `top_origin`: given once, within
  /// kDropHandoverWithin of the drop, and only when both are the same
  /// tuple origin; empty otherwise. A refused ask leaves the drop for the
  /// document it was made on.
  std::vector<std::string> take(std::string_view asking_origin, std::string_view top_origin, Millis now);

 private:
  std::vector<std::string> paths_;
  Millis when_{0};
};

}  // namespace shell
