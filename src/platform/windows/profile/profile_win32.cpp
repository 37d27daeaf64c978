#include "platform/windows/profile/profile_win32.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "config/app_config.hpp"
#include "platform/windows/engine/engine_loader_win32.hpp"
#include "platform/windows/support/com_win32.hpp"
#include "platform/windows/support/text_win32.hpp"

namespace platform::windows {

base::Expected<std::wstring, std::string> user_data_folder() {
  PWSTR base = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base);
  if (FAILED(hr) || base == nullptr) {
    if (base != nullptr) CoTaskMemFree(base);
    return base::Unexpected("the per-user application data folder is unknown (" + describe_hresult(hr) + ")");
  }
  std::wstring folder = take_co_string(base);
  // "C:\" keeps its separator; a longer path ends without one.
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder + L"\\" + widen(config::kIdentifier);
}

}  // namespace platform::windows
