/*
 * Pins the exact JSON text the activity records produce. Snapshots are objects with timestamp,
 * idle_seconds and app_name in that order, and lists are arrays in list order. Window info always
 * carries both members, and idle seconds are a bare number. Absent optionals become null, and
 * string fields go through JSON escaping and UTF-8 repair.
 */
#include "activity/records.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using activity::ActiveWindowInfo;
using activity::ActivitySnapshot;

TEST(SnapshotJsonTest, FixedMemberOrderNullForAbsentAndEscapedText) {
  // The max row shows full 64-bit values without truncation. In the last row, the truncated lead
  // byte 0xC3 comes out as U+FFFD, so the output stays valid UTF-8.
  const std::pair<ActivitySnapshot, const char*> cases[] = {
      {{0, 0, std::nullopt}, R"({"timestamp":0,"idle_seconds":0,"app_name":null})"},
      {{1700000000, 42, std::nullopt}, R"({"timestamp":1700000000,"idle_seconds":42,"app_name":null})"},
      {{std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max(), "x"},
       R"({"timestamp":18446744073709551615,"idle_seconds":18446744073709551615,"app_name":"x"})"},
      {{1, 2, "メモ帳"}, R"({"timestamp":1,"idle_seconds":2,"app_name":"メモ帳"})"},
      {{1, 2, "a \"q\" \\ b\nc"}, R"({"timestamp":1,"idle_seconds":2,"app_name":"a \"q\" \\ b\nc"})"},
      {{1, 2, "bad\xC3"}, "{\"timestamp\":1,\"idle_seconds\":2,\"app_name\":\"bad\xEF\xBF\xBD\"}"},
  };
  for (const auto& [snapshot, text] : cases) {
    std::string out;
    activity::append_json(out, snapshot);
    EXPECT_EQ(out, text);
  }
}

TEST(SnapshotJsonTest, ListsAreArraysInListOrder) {
  // An empty list still yields a well-formed array rather than an empty string.
  EXPECT_EQ(activity::to_json(std::vector<ActivitySnapshot>{}), "[]");
  const std::vector<ActivitySnapshot> list = {{1, 0, "A"}, {2, 5, std::nullopt}};
  EXPECT_EQ(activity::to_json(list),
            R"([{"timestamp":1,"idle_seconds":0,"app_name":"A"},{"timestamp":2,"idle_seconds":5,"app_name":null}])");
}

TEST(ActiveWindowJsonTest, BothMembersAlwaysPresent) {
  const std::pair<ActiveWindowInfo, const char*> cases[] = {
      {{std::nullopt, std::nullopt}, R"({"app_name":null,"title":null})"},
      {{"Explorer", std::nullopt}, R"({"app_name":"Explorer","title":null})"},
      {{std::nullopt, "無題 - メモ帳"}, R"({"app_name":null,"title":"無題 - メモ帳"})"},
      {{"A\tB", "\x01"}, R"({"app_name":"A\tB","title":"\u0001"})"},
  };
  for (const auto& [info, text] : cases) EXPECT_EQ(activity::to_json(info), text);
}

TEST(IdleJsonTest, BareNumber) {
  // No quotes or wrapping object: the page reads the answer as a plain number.
  EXPECT_EQ(activity::idle_seconds_to_json(0), "0");
  EXPECT_EQ(activity::idle_seconds_to_json(4294967), "4294967");
}

}  // namespace
