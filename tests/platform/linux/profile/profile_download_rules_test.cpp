// The toolkit-free parts of the profile and of downloads: where the profile
// lives and how its folders are made private, the Downloads folder, the
// staging folder downloads are written in and moved out of, and the core's
// character table for download names against the system's Unicode data.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include <unicode/uchar.h>

#include "platform/linux/downloads/download_folder_posix.hpp"
#include "platform/linux/downloads/download_staging_posix.hpp"
#include "platform/linux/profile/profile_folders_posix.hpp"
#include "shell/policy/download_name.hpp"

namespace platform::linux_ {
namespace {

TEST(ProfileFolders, FollowTheXdgBaseDirectoryRules) {
  struct Case {
    const char* data_home;
    const char* cache_home;
    const char* home;
    const char* data;   // nullptr: no folder can be named
    const char* cache;
  };
  const Case cases[] = {
      {"/x/data", "/x/cache", "/home/u", "/x/data/jp.corvexa.desktop", "/x/cache/jp.corvexa.desktop"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share/jp.corvexa.desktop", "/home/u/.cache/jp.corvexa.desktop"},
      {"", "", "/home/u/", "/home/u/.local/share/jp.corvexa.desktop", "/home/u/.cache/jp.corvexa.desktop"},
      // a relative value is ignored, as the XDG rules say
      {"data", "/c", "/home/u", "/home/u/.local/share/jp.corvexa.desktop", "/c/jp.corvexa.desktop"},
      {"/d/", "rel/cache", "/home/u", "/d/jp.corvexa.desktop", "/home/u/.cache/jp.corvexa.desktop"},
      {"/", "/", nullptr, "/jp.corvexa.desktop", "/jp.corvexa.desktop"},  // home not needed
      {nullptr, "/c", nullptr, nullptr, nullptr},
      {nullptr, nullptr, "relative/home", nullptr, nullptr},
      {nullptr, nullptr, "", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const std::string where = std::string(c.data_home ? c.data_home : "(unset)") + " | " +
                              (c.cache_home ? c.cache_home : "(unset)") + " | " + (c.home ? c.home : "(unset)");
    const auto got = profile_folders(c.data_home, c.cache_home, c.home, "jp.corvexa.desktop");
    if (c.data == nullptr) {
      EXPECT_FALSE(got.has_value()) << where;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << where;
    EXPECT_EQ(got->data, c.data) << where;
    EXPECT_EQ(got->cache, c.cache) << where;
  }
  const auto f = profile_folders("/x/data", "/x/cache", nullptr, "jp.corvexa.desktop");
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(cookie_file(*f), "/x/data/jp.corvexa.desktop/cookies.sqlite");
}

// The core's table of characters against the Unicode database of the
// system's ICU: every code point of general category Cf is dropped or made
// visible, every Zs other than U+0020, Zl and Zp becomes a space, and
// nothing else is touched.
TEST(SafeDownloadName, CharacterTableMatchesTheUnicodeDatabase) {
  using shell::NameCharacter;
  for (UChar32 cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const auto type = static_cast<UCharCategory>(u_charType(cp));
    const NameCharacter got = shell::classify_name_character(static_cast<char32_t>(cp));
    const bool control = type == U_CONTROL_CHAR;
    if (control) {
      EXPECT_EQ(got, NameCharacter::kUnderscore) << std::hex << cp;
    } else if (type == U_FORMAT_CHAR) {
      EXPECT_TRUE(got == NameCharacter::kDropped || got == NameCharacter::kUnderscore) << std::hex << cp;
    } else if ((type == U_SPACE_SEPARATOR && cp != 0x20) || type == U_LINE_SEPARATOR ||
               type == U_PARAGRAPH_SEPARATOR) {
      EXPECT_EQ(got, NameCharacter::kSpace) << std::hex << cp;
    } else {
      EXPECT_EQ(got, NameCharacter::kKept) << std::hex << cp;
    }
  }
}

TEST(DownloadsFolder, IsTheConfiguredFolderElseHome) {
  struct Case {
    const char* configured;
    const char* folder;
  };
  const Case cases[] = {
      {"/home/u/Downloads", "/home/u/Downloads"},
      {"/home/u/ダウンロード", "/home/u/ダウンロード"},
      {"/home/u", "/home/u"},  // the user chose no separate folder
      {"", "/home/u"},
      {"Downloads", "/home/u"},  // relative: not a usable folder
  };
  for (const auto& c : cases) EXPECT_EQ(downloads_folder(c.configured, "/home/u"), c.folder) << c.configured;
}

// A scratch folder, removed with everything in it.
class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/hm-profile-rules-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~Scratch() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    closedir(d);
  }
  return names;
}

TEST(PreparePrivateFolder, MakesOrNarrowsTheFolderAndLeavesItsParents) {
  Scratch s;
  // Made, with its missing parents, owner-only.
  ASSERT_TRUE(prepare_private_folder(s / "a/b/profile").has_value());
  EXPECT_EQ(mode_of(s / "a/b/profile") & 07777, 0700U);
  EXPECT_EQ(mode_of(s / "a") & 07777, 0700U);

  // Found with wider rights: narrowed; the parent stays as the user made it.
  mkdir((s / "shared").c_str(), 0755);
  chmod((s / "shared").c_str(), 0755);
  mkdir((s / "shared/profile").c_str(), 0755);
  chmod((s / "shared/profile").c_str(), 0775);
  write_file(s / "shared/profile/record", "kept");
  ASSERT_TRUE(prepare_private_folder(s / "shared/profile").has_value());
  EXPECT_EQ(mode_of(s / "shared/profile") & 07777, 0700U);
  EXPECT_EQ(mode_of(s / "shared") & 07777, 0755U);
  EXPECT_EQ(read_file(s / "shared/profile/record"), "kept");

  // A file where the folder should be: refused, the file as it was.
  write_file(s / "file", "the user's own file", 0644);
  const auto refused = prepare_private_folder(s / "file");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "not a folder");
  EXPECT_EQ(read_file(s / "file"), "the user's own file");
  EXPECT_EQ(mode_of(s / "file") & 07777, 0644U);
}

TEST(PreparePrivateFolder, RefusesAFolderOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  Scratch s;
  mkdir((s / "theirs").c_str(), 0755);
  chmod((s / "theirs").c_str(), 0755);
  ASSERT_EQ(chown((s / "theirs").c_str(), 65534, 65534), 0);
  const auto refused = prepare_private_folder(s / "theirs");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "owned by another user");
  EXPECT_EQ(mode_of(s / "theirs") & 07777, 0755U);
}

TEST(PreparePrivateFile, CreatesOrNarrowsTheCookieFileAndFollowsNoLink) {
  Scratch s;
  ASSERT_TRUE(prepare_private_file(s / "new.sqlite").has_value());
  EXPECT_EQ(mode_of(s / "new.sqlite") & 07777, 0600U);

  write_file(s / "wide.sqlite", "cookies", 0644);
  ASSERT_TRUE(prepare_private_file(s / "wide.sqlite").has_value());
  EXPECT_EQ(mode_of(s / "wide.sqlite") & 07777, 0600U);
  EXPECT_EQ(read_file(s / "wide.sqlite"), "cookies");

  write_file(s / "target", "not the cookies", 0644);
  ASSERT_EQ(symlink((s / "target").c_str(), (s / "link.sqlite").c_str()), 0);
  EXPECT_FALSE(prepare_private_file(s / "link.sqlite").has_value());
  EXPECT_EQ(mode_of(s / "target") & 07777, 0644U);
  EXPECT_TRUE(S_ISLNK(mode_of(s / "link.sqlite")));
}

TEST(StagingFolder, IsAFreshPrivateFolderInsideTheDownloadsFolder) {
  Scratch s;
  auto a = StagingFolder::create(s.path());
  auto b = StagingFolder::create(s.path());
  ASSERT_TRUE(a.has_value()) << a.error();
  ASSERT_TRUE(b.has_value());
  EXPECT_NE(a->path(), b->path());
  for (const std::string& path : {a->path(), b->path()}) {
    EXPECT_EQ(path.substr(0, s.path().size() + 1), s.path() + "/");
    EXPECT_EQ(path.find('/', s.path().size() + 1), std::string::npos) << "directly inside";
    EXPECT_EQ(path.substr(s.path().size() + 1, kStagingPrefix.size()), kStagingPrefix);
    EXPECT_TRUE(S_ISDIR(mode_of(path)));
    EXPECT_EQ(mode_of(path) & 07777, 0700U);
  }
  a->remove();
  EXPECT_EQ(names_in(s.path()).size(), 1U);
}

TEST(StagingFolder, DeliversWithoutReplacingOrFollowingAnything) {
  Scratch s;
  write_file(s / "outside", "the key", 0600);
  write_file(s / "taken.bin", "the user's file");
  ASSERT_EQ(symlink((s / "outside").c_str(), (s / "linked.bin").c_str()), 0);
  ASSERT_EQ(symlink((s / "missing").c_str(), (s / "dangling.bin").c_str()), 0);
  struct Case {
    const char* name;
    const char* delivered;
  };
  const Case cases[] = {
      {"fresh.bin", "fresh.bin"},
      {"taken.bin", "taken (1).bin"},
      {"linked.bin", "linked (1).bin"},      // a link to a file outside
      {"dangling.bin", "dangling (1).bin"},  // a link to nothing: nothing is made there
  };
  for (const auto& c : cases) {
    auto staging = StagingFolder::create(s.path());
    ASSERT_TRUE(staging.has_value());
    write_file(staging->path() + "/file", std::string("bytes of ") + c.name);
    const auto got = staging->deliver("file", c.name);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
    EXPECT_EQ(*got, c.delivered);
    EXPECT_TRUE(S_ISREG(mode_of(s / c.delivered))) << c.delivered;
    EXPECT_EQ(read_file(s / c.delivered), std::string("bytes of ") + c.name);
    staging->remove();
  }
  EXPECT_EQ(read_file(s / "outside"), "the key");
  EXPECT_EQ(read_file(s / "taken.bin"), "the user's file");
  EXPECT_TRUE(S_ISLNK(mode_of(s / "linked.bin")));
  EXPECT_TRUE(S_ISLNK(mode_of(s / "dangling.bin")));
  EXPECT_EQ(mode_of(s / "missing"), 0U);
  EXPECT_EQ(names_in(s.path()), (std::set<std::string>{"outside", "taken.bin", "linked.bin", "dangling.bin",
                                                        "fresh.bin", "taken (1).bin", "linked (1).bin",
                                                        "dangling (1).bin"}));

  // What the engine left must be a plain file: a link is not moved out.
  auto staging = StagingFolder::create(s.path());
  ASSERT_TRUE(staging.has_value());
  ASSERT_EQ(symlink((s / "outside").c_str(), (staging->path() + "/file").c_str()), 0);
  EXPECT_FALSE(staging->deliver("file", "link.bin").has_value());
  EXPECT_EQ(mode_of(s / "link.bin"), 0U);
}

TEST(StagingFolder, RemovalTakesItsOwnFilesAndNothingElse) {
  Scratch s;
  write_file(s / "outside", "the key", 0600);
  auto staging = StagingFolder::create(s.path());
  ASSERT_TRUE(staging.has_value());
  const std::string path = staging->path();
  write_file(path + "/report.pdf.wkdownload", "partial");
  ASSERT_EQ(symlink((s / "outside").c_str(), (path + "/report.pdf").c_str()), 0);
  staging->remove();
  EXPECT_EQ(mode_of(path), 0U);
  EXPECT_EQ(read_file(s / "outside"), "the key");

  // Its place taken by another folder meanwhile: that one stays.
  auto moved = StagingFolder::create(s.path());
  ASSERT_TRUE(moved.has_value());
  const std::string name = moved->path();
  ASSERT_EQ(rename(name.c_str(), (s / "elsewhere").c_str()), 0);
  ASSERT_EQ(mkdir(name.c_str(), 0700), 0);
  moved->remove();
  EXPECT_TRUE(S_ISDIR(mode_of(name)));
}

TEST(StaleStagingFolders, OnlyLeftOverStagingFoldersGo) {
  Scratch s;
  const std::string prefix(kStagingPrefix);
  // Left by an earlier run: a staging folder with a partial file and a link.
  mkdir((s / (prefix + "left")).c_str(), 0700);
  write_file(s / (prefix + "left/slow.bin.wkdownload"), "partial");
  write_file(s / "outside", "the key", 0600);
  ASSERT_EQ(symlink((s / "outside").c_str(), (s / (prefix + "left/slow.bin")).c_str()), 0);
  // Not to be touched: a running download, look-alikes, the user's files.
  auto running = StagingFolder::create(s.path());
  ASSERT_TRUE(running.has_value());
  write_file(running->path() + "/now.bin.wkdownload", "in progress");
  write_file(s / (prefix + "file"), "a file of that name");
  mkdir((s / "user-folder").c_str(), 0700);
  write_file(s / "user-folder/x", "x");
  ASSERT_EQ(symlink((s / "user-folder").c_str(), (s / (prefix + "link")).c_str()), 0);
  write_file(s / "report.pdf", "the user's download");

  EXPECT_EQ(remove_stale_staging_folders(s.path()), 1U);
  const std::string running_name = running->path().substr(s.path().size() + 1);
  EXPECT_EQ(names_in(s.path()), (std::set<std::string>{running_name, prefix + "file", prefix + "link",
                                                        "user-folder", "report.pdf", "outside"}));
  EXPECT_EQ(read_file(running->path() + "/now.bin.wkdownload"), "in progress");
  EXPECT_EQ(read_file(s / "user-folder/x"), "x");
  EXPECT_EQ(read_file(s / "outside"), "the key");
  EXPECT_EQ(remove_stale_staging_folders(s / "no-such-folder"), 0U);

}

}  // namespace
}  // namespace platform::linux_
