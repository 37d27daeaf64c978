// The permission answers file in the profile's data folder: owner-only,
// never through a link, replaced in one step.
#pragma once

#include <string>
#include <string_view>

#include "shell/policy/permissions.hpp"

namespace platform::linux_ {

class PermissionFilePosix final : public shell::PermissionFile {
 public:
  /// The file `name` inside `folder` (a folder of this user, see profile_gtk.hpp).
  PermissionFilePosix(std::string folder, std::string_view name);

  /// Reads a regular file of this user, not a link; no file is "". A file
  /// that others may write is not trusted and reads as an error.
  base::Expected<std::string, std::string> read() override;
  /// Writes a new file of mode 0600 next to the old one, then renames it
  /// over: a link in the file's place is replaced, never followed.
  base::Expected<void, std::string> write(std::string_view bytes) override;

  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

}  // namespace platform::linux_
