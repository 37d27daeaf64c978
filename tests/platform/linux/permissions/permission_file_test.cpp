// The answers file on disk: owner-only, replaced in one step, and never
// read or written through a link someone put in its place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/permissions/permission_file_posix.hpp"

namespace platform::linux_ {
namespace {

namespace fs = std::filesystem;

// Each test gets a new folder from mkdtemp, removed with its contents afterwards, so the file
// counts see only what the code under test left.
class PermissionFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so it needs the writable buffer that data() gives.
    std::string templ = (fs::temp_directory_path() / "hm-permissions-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    folder_ = templ;
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const char* name = "permissions") const { return (fs::path(folder_) / name).string(); }
  // The stream creates the file with a mode from the umask, so chmod then sets the exact mode each
  // case needs.
  static void put(const std::string& p, const std::string& text, mode_t mode) {
    std::ofstream(p, std::ios::binary) << text;
    ASSERT_EQ(chmod(p.c_str(), mode), 0);
  }
  static std::string content(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string folder_;
};

// A missing file reads as an empty string, not as a failure; a write creates the file with mode
// 0600, and a second write replaces the contents.
TEST_F(PermissionFileOnDisk, NoFileReadsEmptyAndAWriteIsOwnerOnly) {
  PermissionFilePosix file(folder_, "permissions");
  auto first = file.read();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "");

  ASSERT_TRUE(file.write("one\n"));
  ASSERT_TRUE(file.write("two\n"));
  // lstat, unlike stat, reports a symlink at the path as a link and not as its target.
  struct stat st {};
  ASSERT_EQ(lstat(path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(*file.read(), "two\n");
  // Only the file itself is left: the temporary was renamed over it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

// Each case puts something other than a regular file writable by its owner alone at the name, and
// read must fail; a symlink is refused even when its target is a proper file.
TEST_F(PermissionFileOnDisk, WhatIsNotTheUsersOwnFileIsNotRead) {
  struct Case {
    const char* name;
    void (*make)(const std::string& at, const std::string& folder);
  };
  const Case cases[] = {
      {"a link to a file", [](const std::string& at, const std::string& folder) {
         put(folder + "/elsewhere", "harumona-permissions 1\n", 0600);
         ASSERT_EQ(symlink((folder + "/elsewhere").c_str(), at.c_str()), 0);
       }},
      {"a folder", [](const std::string& at, const std::string&) { ASSERT_EQ(mkdir(at.c_str(), 0700), 0); }},
      {"writable by the group", [](const std::string& at, const std::string&) { put(at, "x\n", 0620); }},
      {"writable by anyone", [](const std::string& at, const std::string&) { put(at, "x\n", 0666); }},
      {"a pipe", [](const std::string& at, const std::string&) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
  };
  // Each case uses its own name in the shared folder, so the cases do not interfere.
  for (const auto& c : cases) {
    const std::string at = path(c.name);
    c.make(at, folder_);
    PermissionFilePosix file(folder_, c.name);
    EXPECT_FALSE(file.read()) << c.name;
  }
  // Readable by others is no reason to refuse it (the user chose so).
  put(path("readable"), "x\n", 0644);
  EXPECT_TRUE(PermissionFilePosix(folder_, "readable").read());
}

// Writing where a link stands replaces the link with a regular file and leaves the file it pointed
// to unchanged.
TEST_F(PermissionFileOnDisk, AWriteReplacesALinkAndLeavesItsTargetAlone) {
  const std::string target = path("target");
  put(target, "theirs\n", 0644);
  ASSERT_EQ(symlink(target.c_str(), path().c_str()), 0);
  PermissionFilePosix file(folder_, "permissions");
  ASSERT_TRUE(file.write("ours\n"));
  EXPECT_EQ(content(target), "theirs\n");
  struct stat st {};
  ASSERT_EQ(lstat(path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(content(path()), "ours\n");
}

// A folder that does not exist makes write return false, and no temporary file is left in the
// parent folder.
TEST_F(PermissionFileOnDisk, AWriteThatCannotHappenSaysSoAndLeavesNothing) {
  PermissionFilePosix file(folder_ + "/missing", "permissions");
  EXPECT_FALSE(file.write("x\n"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 0);
}

}  // namespace
}  // namespace platform::linux_
