// The observer of the update tests' builds of the program (versions A and B
// of harumona-agent-update-*): the manifest address, origin and key come
// from the test's environment, so that a loopback server of the test's own
// can offer updates; what the updater makes of each check is appended to a
// log file the test reads. HARUMONA_TEST_RUNNING_VERSION is the version the
// build stands for. Without HARUMONA_TEST_UPDATE_MANIFEST the program keeps
// its build's own settings.
#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/windows/backend/observer_win32.hpp"
#include "platform/windows/support/text_win32.hpp"

namespace {

std::string variable(const wchar_t* name) {
  wchar_t buffer[4096];
  const DWORD n = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
  if (n == 0 || n >= std::size(buffer)) return {};
  return platform::windows::narrow(std::wstring(buffer, n));
}

class UpdateTestObserver final : public platform::windows::ObserverWin32 {
 public:
  std::optional<UpdateSettings> update_settings() override {
    UpdateSettings settings;
    settings.manifest_url = variable(L"HARUMONA_TEST_UPDATE_MANIFEST");
    if (settings.manifest_url.empty()) return std::nullopt;
    settings.origin = variable(L"HARUMONA_TEST_UPDATE_ORIGIN");
    settings.key_hex = variable(L"HARUMONA_TEST_UPDATE_KEY");
    settings.running_version = HARUMONA_TEST_RUNNING_VERSION;
    settings.first_check = std::chrono::milliseconds(1000);
    settings.step = std::chrono::milliseconds(4000);
    return settings;
  }

  void event(std::string_view what) override {
    const std::wstring path = platform::windows::widen(variable(L"HARUMONA_TEST_UPDATE_LOG"));
    if (path.empty()) return;
    std::lock_guard lock(mutex_);
    if (FILE* f = _wfopen(path.c_str(), L"ab")) {
      const std::string line = std::string(HARUMONA_TEST_RUNNING_VERSION) + " " + std::string(what) + "\n";
      std::fwrite(line.data(), 1, line.size(), f);
      std::fclose(f);
    }
  }

 private:
  std::mutex mutex_;
};

const bool installed = [] {
  platform::windows::install_observer(new UpdateTestObserver);
  return true;
}();

}  // namespace
