// The desktop entries behind the foreground application's name: read once,
// read again when the system's application list changes.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/linux/probes/desktop_entries_gtk.hpp"

namespace platform::linux_ {
namespace {

namespace fs = std::filesystem;

TEST(DesktopEntryCache, LoadsOnceUntilInvalidated) {
  int loads = 0;
  DesktopEntryCache cache([&] {
    ++loads;
    return std::vector<DesktopEntry>{{"app", "App " + std::to_string(loads), "", {}}};
  });
  const auto first = cache.entries();
  EXPECT_EQ(cache.entries(), first);
  EXPECT_EQ(loads, 1);
  cache.invalidate();
  const auto second = cache.entries();
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(second->at(0).name, "App 2");
  EXPECT_EQ(first->at(0).name, "App 1") << "a caller keeps the list it got";
}

void write_entry(const fs::path& folder, const std::string& name) {
  // Written beside and renamed over, as package managers do.
  const fs::path tmp = folder / ".hm-cache-probe.tmp";
  std::ofstream(tmp) << "[Desktop Entry]\nType=Application\nName=" << name
                     << "\nExec=true\nStartupWMClass=HmCacheProbe\n";
  fs::rename(tmp, folder / "hm-cache-probe.desktop");
}

TEST(DesktopEntries, ReadOnceAndAgainWhenTheApplicationListChanges) {
  // Before GIO's first look at the data folders, which it remembers.
  const fs::path root = fs::temp_directory_path() / ("hm-desktop-" + std::to_string(::getpid()));
  const fs::path apps = root / "home" / "applications";
  fs::create_directories(apps);
  fs::create_directories(root / "system");
  ::setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (root / "system").c_str(), 1);
  write_entry(apps, "First Name");
  const WindowOwner owner{"hmcacheprobe", "HmCacheProbe", ""};
  EXPECT_EQ(desktop_display_name(owner), "First Name");

  // Until the change is reported on the main context, the read list holds,
  // however long GIO's own watch has had to notice.
  write_entry(apps, "Second Name");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(desktop_display_name(owner), "First Name");

  std::string name;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((name = desktop_display_name(owner)) != "Second Name" && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(name, "Second Name");
  fs::remove_all(root);
}

}  // namespace
}  // namespace platform::linux_
