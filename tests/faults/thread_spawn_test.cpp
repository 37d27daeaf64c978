// Thread creation failing at each of the program's spawn points, shown on
// child processes (spawn_child) with fail_pthread_create preloaded: each
// point ends the process with its one fatal line and status 101.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
  int status = -1;  ///< exit status, or -1 when killed by a signal
  std::string err;  ///< everything written to standard error
  std::vector<std::string> log;  ///< the shim's lines, one per pthread_create
};

std::string temp_path(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/hm-spawn-" + std::to_string(::getpid()) + "-" + name;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

/// Runs the child with the shim and `extra` in its environment.
Outcome run_child(const std::vector<std::string>& extra) {
  const std::string err_path = temp_path("stderr");
  const std::string log_path = temp_path("log");
  std::remove(log_path.c_str());

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (!entry.starts_with("LD_PRELOAD=") && !entry.starts_with("ASAN_OPTIONS=")) env.emplace_back(entry);
  }
  env.push_back("LD_PRELOAD=" HM_FAIL_PTHREAD_SHIM);
  env.push_back("HM_PTHREAD_CREATE_LOG=" + log_path);
  // A sanitizer runtime wants to be first in the library list; the shim
  // goes before it on purpose and hands every call on to it.
  env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = HM_SPAWN_CHILD;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  Outcome out;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    out.err = "posix_spawn failed";
    return out;
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  out.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  out.err = read_file(err_path);
  std::istringstream lines(read_file(log_path));
  for (std::string line; std::getline(lines, line);) out.log.push_back(line);
  std::remove(err_path.c_str());
  std::remove(log_path.c_str());
  return out;
}

TEST(ThreadSpawnFaults, WithoutFailuresTheChildStartsExactlyItsThreeThreads) {
  const Outcome out = run_child({});
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.err, "");
  // The context thread asks for its 8 MiB stack; the other two take the
  // default. This order is what the failure cases below rely on.
  EXPECT_EQ(out.log, (std::vector<std::string>{"1 8388608", "2 0", "3 0"}));
}

struct SpawnPoint {
  const char* name;
  int call;                  ///< which pthread_create fails
  const char* fatal_prefix;  ///< the one line on stderr starts with this
};

class ThreadSpawnFailure : public ::testing::TestWithParam<SpawnPoint> {};

TEST_P(ThreadSpawnFailure, EndsWithOneFatalLineAndStatus101) {
  const SpawnPoint& p = GetParam();
  const Outcome out = run_child({"HM_FAIL_PTHREAD_CREATE_AT=" + std::to_string(p.call)});
  EXPECT_EQ(out.status, 101);
  EXPECT_THAT(out.err, ::testing::StartsWith(p.fatal_prefix));
  EXPECT_THAT(out.err, ::testing::HasSubstr("Resource temporarily unavailable"));
  EXPECT_EQ(std::count(out.err.begin(), out.err.end(), '\n'), 1) << out.err;
  EXPECT_THAT(out.err, ::testing::EndsWith("\n"));
  ASSERT_EQ(out.log.size(), static_cast<std::size_t>(p.call)) << "nothing is retried, nothing starts after it";
  EXPECT_THAT(out.log.back(), ::testing::EndsWith(" failed"));
}

INSTANTIATE_TEST_SUITE_P(
    EachSpawnPoint, ThreadSpawnFailure,
    ::testing::Values(SpawnPoint{"context", 1, "unable to create thread with 8MiB stack: "},
                      SpawnPoint{"sampling", 2, "failed to spawn thread: "},
                      SpawnPoint{"callback", 3, "failed to spawn thread: "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
