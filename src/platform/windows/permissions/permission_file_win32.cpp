#include "platform/windows/permissions/permission_file_win32.hpp"

#include <windows.h>

#include <sddl.h>

#include <vector>

#include "platform/windows/support/handles_win32.hpp"
#include "platform/windows/support/text_win32.hpp"

namespace platform::windows {
namespace {

// More than any answers file this program writes; a bigger one is not read.
constexpr DWORD kMaxBytes = 1 << 20;

std::string failed(const char* what) { return std::string(what) + " failed: " + describe_error(GetLastError()); }

}  // namespace

std::wstring owner_only_access_list(std::wstring_view user_sid) {
  return L"D:P(A;;FA;;;" + std::wstring(user_sid) + L")";
}

base::Expected<LocalMemory, std::string> owner_only_descriptor() {
  KernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return base::Unexpected(failed("reading the user"));
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return base::Unexpected(failed("reading the user"));
  }
  LPWSTR sid = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    return base::Unexpected(failed("reading the user"));
  }
  const LocalMemory sid_text(sid);
  const std::wstring sddl = owner_only_access_list(sid);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return base::Unexpected(failed("making the file's access list"));
  }
  return LocalMemory(descriptor);
}

PermissionFileWin32::PermissionFileWin32(std::wstring folder, std::string_view name)
    : folder_(std::move(folder)), path_(folder_ + L"\\" + widen(name)) {}

base::Expected<std::string, std::string> PermissionFileWin32::read() {
  const KernelHandle file = file_handle(
      CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::string();
    return base::Unexpected("opening the permission answers failed: " + describe_error(error));
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return base::Unexpected(failed("reading the permission answers"));
  if (size.QuadPart > kMaxBytes) return base::Unexpected(std::string("the permission answers file is too big"));
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  if (!bytes.empty() && (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) ||
                         got != bytes.size())) {
    return base::Unexpected(failed("reading the permission answers"));
  }
  return bytes;
}

base::Expected<void, std::string> PermissionFileWin32::write(std::string_view bytes) {
  auto descriptor = owner_only_descriptor();
  if (!descriptor) return base::Unexpected(descriptor.error());
  // The engine makes the folder for its profile, maybe not before the first
  // answer comes.
  if (!CreateDirectoryW(folder_.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return base::Unexpected(failed("making the profile folder"));
  }
  const std::wstring fresh = path_ + L".new";
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor->get();
  // CREATE_ALWAYS would keep the access list of a leftover file: a new one
  // is made every time.
  DeleteFileW(fresh.c_str());
  {
    KernelHandle file = file_handle(
        CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return base::Unexpected(failed("writing the permission answers"));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size() || !FlushFileBuffers(file.get())) {
      const std::string error = failed("writing the permission answers");
      file.reset();
      DeleteFileW(fresh.c_str());
      return base::Unexpected(error);
    }
  }
  if (!MoveFileExW(fresh.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const std::string error = failed("replacing the permission answers");
    DeleteFileW(fresh.c_str());
    return base::Unexpected(error);
  }
  return {};
}

}  // namespace platform::windows
