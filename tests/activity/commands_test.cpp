#include "activity/commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "probes_double.hpp"

namespace {

using activity::ActivityCollector;
using probes_double::failure;
using probes_double::ProbesDouble;

// The member names of `interface <name> { ... }` in TypeScript declarations.
std::set<std::string> interface_members(const std::string& path, const std::string& name) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::set<std::string> members;
  const std::regex member(R"(^\s+([A-Za-z_][A-Za-z0-9_]*)\??:)");
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!inside) {
      inside = line.find("interface " + name + " {") != std::string::npos;
    } else if (line.starts_with("}")) {
      break;
    } else if (std::smatch m; std::regex_search(line, m, member)) {
      members.insert(m[1]);
    }
  }
  return members;
}

TEST(CommandTable, ThePageApiDeclaresExactlyTheTablesCommands) {
  std::set<std::string> names;
  for (const auto& c : activity::kCommands) names.insert(std::string(c.name));
  EXPECT_EQ(names.size(), activity::kCommands.size());  // no name twice
  EXPECT_EQ(interface_members(HARUMONA_PAGE_API_DECLARATIONS, "HarumonaCommands"), names);
}

class DispatchTest : public testing::Test {
 protected:
  std::optional<activity::CommandResult> call(std::string_view name) {
    return activity::dispatch(name, [this] { return &collector; }, probes);
  }
  std::string resolved(std::string_view name) {
    const auto r = call(name);
    EXPECT_TRUE(r.has_value()) << name;
    if (!r) return {};
    EXPECT_TRUE(r->has_value()) << name;
    return r->has_value() ? r->value() : std::string();
  }

  ActivityCollector collector = ActivityCollector::create();
  ProbesDouble probes;
};

TEST_F(DispatchTest, OnlyTheExactNamesAreHandled) {
  const char* not_found[] = {
      "",
      "get_idle_tim",            // shortened
      "get_idle_timee",          // lengthened
      "get_idle_time ",
      "Get_idle_time",           // letter case
      "GET_ACTIVE_WINDOW",
      "get_active_windows",
      "get_activity_snapshot",
      "get_activity_snapshotS",
      "get-idle-time",
      "plugin:event|listen",
  };
  for (const char* name : not_found) EXPECT_FALSE(call(name).has_value()) << name;
  // The whole name counts, not a C string's prefix of it.
  EXPECT_FALSE(call(std::string_view("get_idle_time\0", 14)).has_value());
  for (const char* name : {"get_activity_snapshots", "get_active_window", "get_idle_time"}) {
    EXPECT_TRUE(call(name).has_value()) << name;
  }
}

TEST_F(DispatchTest, ActivitySnapshotsAreTheHistoryAsJson) {
  EXPECT_EQ(resolved("get_activity_snapshots"), "[]");
  collector.snapshots->append({10, 3, "エディタ"});
  collector.snapshots->append({40, 0, std::nullopt});
  EXPECT_EQ(resolved("get_activity_snapshots"),
            R"([{"timestamp":10,"idle_seconds":3,"app_name":"エディタ"},{"timestamp":40,"idle_seconds":0,"app_name":null}])");
  // A poisoned history answers with the empty array, never an error.
  EXPECT_THROW(collector.snapshots->with_list([](auto&) { throw 1; }), int);
  EXPECT_EQ(resolved("get_activity_snapshots"), "[]");
}

TEST_F(DispatchTest, MissingCollectorIsRejectedNamingCommandAndParameter) {
  const auto r = activity::dispatch("get_activity_snapshots", [] { return nullptr; }, probes);
  ASSERT_TRUE(r.has_value());
  ASSERT_FALSE(r->has_value());
  EXPECT_NE(r->error().find("get_activity_snapshots"), std::string::npos);
  EXPECT_NE(r->error().find("state"), std::string::npos);
  EXPECT_FALSE(activity::dispatch("get_activity_snapshots", {}, probes)->has_value());
}

TEST_F(DispatchTest, ActiveWindowNeverRejects) {
  const std::pair<base::Expected<activity::ForegroundWindow, std::string>, const char*> cases[] = {
      {failure(), R"({"app_name":null,"title":null})"},
      {activity::ForegroundWindow{"Code", ""}, R"({"app_name":"Code","title":null})"},
      {activity::ForegroundWindow{"Code", "main.cpp \"x\""}, R"({"app_name":"Code","title":"main.cpp \"x\""})"},
  };
  for (const auto& [query, json] : cases) {
    probes.window = query;
    EXPECT_EQ(resolved("get_active_window"), json);
  }
}

TEST_F(DispatchTest, IdleTimeIsWholeSecondsOrZero) {
  probes.idle = probes_double::idle_ms(9999);
  EXPECT_EQ(resolved("get_idle_time"), "9");
  probes.idle = failure();
  EXPECT_EQ(resolved("get_idle_time"), "0");
}

}  // namespace
