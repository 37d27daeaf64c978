// Where the engine writes a download until it is complete: a private
// folder of the program's own inside the Downloads folder (so on the same
// file system), made fresh for each download with an unpredictable name
// and mode 0700. The engine follows links when it writes its partial file;
// in a folder nobody else can write there is none to follow. Toolkit-free
// (POSIX only), so it is tested without a display.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace platform::linux_ {

/// Folders of this name prefix in the Downloads folder are the program's.
inline constexpr std::string_view kStagingPrefix = ".harumona-partial-";

class StagingFolder {
 public:
  /// Makes a new staging folder inside `downloads_folder` (which exists).
  /// The folder is locked while this object lives, so that another running
  /// instance's clean-up leaves it alone.
  static base::Expected<StagingFolder, std::string> create(const std::string& downloads_folder);

  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder& operator=(StagingFolder&& other) noexcept;
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  ~StagingFolder();

  /// The folder's path, for the engine.
  const std::string& path() const { return path_; }

  /// Moves the finished file `staged` (a plain file in this folder) into
  /// the Downloads folder under `name`, or the first free numbered name
  /// (see numbered_download_name): never replacing, and never following,
  /// anything there. Returns the name it got.
  base::Expected<std::string, std::string> deliver(std::string_view staged, std::string_view name);

  /// Removes what is in the folder (not following links; folders inside
  /// are left) and the folder itself if it is still the one made here.
  void remove();

 private:
  StagingFolder() = default;
  void close_handles();

  int folder_fd_ = -1;  // the staging folder, locked
  int parent_fd_ = -1;  // the Downloads folder
  std::string name_;    // the staging folder's name in the Downloads folder
  std::string path_;
};

/// Removes the staging folders an earlier run left in `downloads_folder`:
/// folders (not links) of this user whose name starts with kStagingPrefix
/// and that no running instance holds, with the files in them. Nothing else
/// is touched. Returns how many were removed.
unsigned remove_stale_staging_folders(const std::string& downloads_folder);

}  // namespace platform::linux_
