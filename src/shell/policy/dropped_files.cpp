/*
 * Judges files dropped from outside onto a window and holds their paths until the page's own
 * origin claims them. decide_dropped_file gives each dropped item a verdict against a byte limit
 * for one drop, and the two reason functions word that verdict in English and in Japanese.
 * DropHandover keeps only the latest external drop; take hands it over once, within
 * kDropHandoverWithin of the drop.
 */
#include "shell/policy/dropped_files.hpp"

#include <utility>

namespace shell {

std::uint64_t dropped_files_limit() { return std::uint64_t{HARUMONA_DROP_LIMIT_MB} * 1024 * 1024; }

DroppedFileVerdict decide_dropped_file(DroppedFileKind kind, std::uint64_t size, std::uint64_t given_so_far) {
  switch (kind) {
    case DroppedFileKind::kFolder: return DroppedFileVerdict::kFolder;
    case DroppedFileKind::kOther: return DroppedFileVerdict::kNotAFile;
    case DroppedFileKind::kUnreadable: return DroppedFileVerdict::kUnreadable;
    case DroppedFileKind::kRegular: break;
  }
  const std::uint64_t limit = dropped_files_limit();
  // The test avoids adding, so it cannot overflow. With a limit of 100 bytes and 60 already given,
  // a 40-byte file is given and a 41-byte one is too large.
  if (given_so_far > limit || size > limit - given_so_far) return DroppedFileVerdict::kTooLarge;
  return DroppedFileVerdict::kGiven;
}

std::string_view dropped_file_reason(DroppedFileVerdict verdict) {
  switch (verdict) {
    case DroppedFileVerdict::kGiven: return {};
    case DroppedFileVerdict::kFolder: return "it is a folder";
    case DroppedFileVerdict::kNotAFile: return "it is not a regular file";
    case DroppedFileVerdict::kUnreadable: return "it cannot be read";
    case DroppedFileVerdict::kTooLarge: return "the files dropped at once are too large";
  }
  return {};
}

std::string_view dropped_file_reason_ja(DroppedFileVerdict verdict) {
  switch (verdict) {
    case DroppedFileVerdict::kGiven: return {};
    case DroppedFileVerdict::kFolder: return "フォルダーです";
    case DroppedFileVerdict::kNotAFile: return "通常のファイルではありません";
    case DroppedFileVerdict::kUnreadable: return "読み取れません";
    case DroppedFileVerdict::kTooLarge: return "一度にドロップされたファイルが大きすぎます";
  }
  return {};
}

void DropHandover::on_external_drop(std::vector<std::string> paths, Millis now) {
  paths_ = std::move(paths);
  when_ = now;
}

void DropHandover::on_page_drop() { paths_.clear(); }

std::vector<std::string> DropHandover::take(std::string_view asking_origin, std::string_view top_origin, Millis now) {
  // "null" (an opaque origin) matches nothing, itself included.
  if (asking_origin.empty() || asking_origin == "null" || asking_origin != top_origin) return {};
  // Paths that have expired, or a clock reading earlier than the drop, clear them.
  if (paths_.empty() || now < when_ || now - when_ > kDropHandoverWithin) {
    paths_.clear();
    return {};
  }
  return std::exchange(paths_, {});
}

}  // namespace shell
