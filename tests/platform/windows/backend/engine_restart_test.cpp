// The engine's restart after a browser-process exit: only the first report
// of one engine's views restarts it, and each window loads what the rule
// says in its new view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/backend/engine_restart.hpp"

namespace platform::windows {
namespace {

using Decision = EngineRestart::Decision;
using Action = Decision::Action;

// Each reporter belongs to the engine that was current when it was made, so the test expects only
// the first report to reach the callback; the report from "other" and the repeated one from "main"
// describe the same exit and are dropped.
TEST(EngineRestart, OnlyTheFirstReportOfAnEngineRestartsIt) {
  std::vector<std::string> restarts;
  EngineRestart restart([&](const std::string& reporter, Decision) { restarts.push_back(reporter); });
  auto main_view = restart.reporter("main");
  auto other_view = restart.reporter("other");
  main_view({Action::reload, "https://a.example/", {}});
  other_view({Action::reload, "https://b.example/", {}});  // the same exit, from a view already gone
  main_view({Action::reload, "https://a.example/", {}});
  EXPECT_EQ(restarts, std::vector<std::string>{"main"});
  // The views made for the new engine report its exit.
  auto new_other = restart.reporter("other");
  // This reporter was made after the restart and so belongs to the new engine. Its first report
  // counts even though "other" already reported for the old engine, which makes restarts {"main",
  // "other"}.
  new_other({Action::reload, "https://b.example/", {}});
  EXPECT_EQ(restarts, (std::vector<std::string>{"main", "other"}));
}

// policy is keyed by window name, so two requests for "main" give equal results and "other" gives
// a different one, with no views made at all.
TEST(EngineRestart, AWindowsPolicyOutlivesItsViews) {
  EngineRestart restart([](const std::string&, Decision) {});
  EXPECT_EQ(restart.policy("main"), restart.policy("main"));
  EXPECT_NE(restart.policy("main"), restart.policy("other"));
}

TEST(EngineRestart, WhatEachWindowLoadsAfterwards) {
  struct Case {
    const char* name;
    bool reporter;
    Decision reported;
    std::string shown;
    bool first_address;
    Action action;
    std::string address;
  };
  const Case cases[] = {
      {"the reporter carries out its decision", true, {Action::show_message, "https://a.example/", "<p>"},
       "https://a.example/", false, Action::show_message, "https://a.example/"},
      {"another window reloads what it showed", false, {Action::show_message, "https://a.example/", "<p>"},
       "https://b.example/", false, Action::reload, "https://b.example/"},
      {"another window that had shown nothing loads its first address", false,
       {Action::reload, "https://a.example/", {}}, "", true, Action::reload, ""},
      {"a reporter whose policy ignored it loads its first address", true, {Action::ignore, "https://a.example/", {}},
       "https://a.example/", true, Action::ignore, "https://a.example/"},
      {"a reporter that had loaded nothing loads its first address", true, {Action::reload, "", {}}, "", true,
       Action::reload, ""},
  };
  for (const Case& c : cases) {
    // Adds the case name to any failure reported inside this iteration.
    SCOPED_TRACE(c.name);
    const EngineRestart::Load load = EngineRestart::after_restart(c.reporter, c.reported, c.shown);
    EXPECT_EQ(load.first_address, c.first_address);
    EXPECT_EQ(load.decision.action, c.action);
    EXPECT_EQ(load.decision.address, c.address);
  }
}

}  // namespace
}  // namespace platform::windows
