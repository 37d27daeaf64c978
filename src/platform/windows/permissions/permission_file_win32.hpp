// The permission answers file in the profile folder: readable and writable
// by this user alone (a protected access list with one entry, the
// counterpart of mode 0600), replaced in one step.
#pragma once

#include <string>
#include <string_view>

#include "platform/windows/support/handles_win32.hpp"
#include "shell/policy/permissions.hpp"

namespace platform::windows {

/// The file's access list in SDDL: full access for `user_sid` alone,
/// protected ("P") so the folder's inheritable entries do not apply.
std::wstring owner_only_access_list(std::wstring_view user_sid);

/// "D:P(A;;FA;;;<this user>)": full access for the user running the
/// program, nobody else, nothing inherited from the folder. For the files
/// and folders the program makes on the user's behalf.
base::Expected<LocalMemory, std::string> owner_only_descriptor();

class PermissionFileWin32 final : public shell::PermissionFile {
 public:
  /// The file `name` inside `folder` (the engine's user data folder).
  PermissionFileWin32(std::wstring folder, std::string_view name);

  /// No file reads as "".
  base::Expected<std::string, std::string> read() override;
  /// Writes a new owner-only file beside the old one, then moves it over
  /// (a link in the file's place is replaced, never followed).
  base::Expected<void, std::string> write(std::string_view bytes) override;

  const std::wstring& path() const { return path_; }

 private:
  std::wstring folder_;
  std::wstring path_;
};

}  // namespace platform::windows
