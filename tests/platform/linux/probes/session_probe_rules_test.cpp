// The pure parts of the session probes: which source answers in which
// session, the idle time from a compositor's notifications, and the window
// in front from its toplevel list.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/probes/desktop_match.hpp"
#include "platform/linux/probes/idle_notifications.hpp"
#include "platform/linux/probes/probe_sources.hpp"
#include "platform/linux/probes/toplevel_list.hpp"

namespace platform::linux_ {
namespace {

struct SourceCase {
  const char* session;
  SessionOffer offer;
  ProbeSources expected;
};

TEST(ProbeSources, FollowWhatTheSessionOffers) {
  const std::vector<std::string> sway_1_7{"wl_compositor", "wl_seat", "org_kde_kwin_idle",
                                          "zwlr_foreign_toplevel_manager_v1", "xdg_wm_base"};
  const std::vector<std::string> kwin{"wl_compositor", "wl_seat", "org_kde_kwin_idle", "ext_idle_notifier_v1",
                                      "org_kde_plasma_window_management"};
  const std::vector<std::string> mutter{"wl_compositor", "wl_seat", "xdg_wm_base", "gtk_shell1"};
  const SourceCase cases[] = {
      {"X11 (no compositor answered)",
       {false, {}, false},
       {IdleSource::x11_screensaver, WindowSource::x11_active_window}},
      {"X11 with Mutter's monitor on the bus (GNOME on Xorg)",
       {false, {}, true},
       {IdleSource::x11_screensaver, WindowSource::x11_active_window}},
      {"sway 1.7", {true, sway_1_7, false}, {IdleSource::kde_idle, WindowSource::wlr_foreign_toplevel}},
      {"a wlroots compositor with ext-idle-notify",
       {true,
        {"wl_seat", "ext_idle_notifier_v1", "org_kde_kwin_idle", "zwlr_foreign_toplevel_manager_v1"},
        false},
       {IdleSource::ext_idle_notify, WindowSource::wlr_foreign_toplevel}},
      {"KDE Plasma without KWin on this bus", {true, kwin, false}, {IdleSource::ext_idle_notify, WindowSource::none}},
      {"KDE Plasma", {true, kwin, false, false, true}, {IdleSource::ext_idle_notify, WindowSource::kwin_script}},
      {"KDE Plasma on X11", {false, {}, false, false, true},
       {IdleSource::x11_screensaver, WindowSource::x11_active_window}},
      {"bare Mutter", {true, mutter, true}, {IdleSource::mutter_idle_monitor, WindowSource::none}},
      {"GNOME Shell", {true, mutter, true, true},
       {IdleSource::mutter_idle_monitor, WindowSource::gnome_shell_extension}},
      {"GNOME Shell on Xorg", {false, {}, true, true},
       {IdleSource::x11_screensaver, WindowSource::x11_active_window}},
      {"wlroots' list where KWin also answers", {true, sway_1_7, false, false, true},
       {IdleSource::kde_idle, WindowSource::wlr_foreign_toplevel}},
      {"GNOME whose monitor is not on this bus",
       {true, mutter, false},
       {IdleSource::none, WindowSource::none}},
      {"notifications without a seat",
       {true, {"org_kde_kwin_idle"}, false},
       {IdleSource::none, WindowSource::none}},
      {"a bare compositor", {true, {"wl_compositor"}, false}, {IdleSource::none, WindowSource::none}},
  };
  for (const SourceCase& c : cases) {
    const ProbeSources got = choose_probe_sources(c.offer);
    EXPECT_EQ(got, c.expected) << c.session << ": idle " << static_cast<int>(got.idle) << ", window "
                               << static_cast<int>(got.window);
  }
}

TEST(ProbeSources, GlobalsAreBoundAtTheLowerOfTheTwoVersions) {
  const struct {
    std::uint32_t announced, understood, bound;
  } cases[] = {
      {5, 3, 3},  // a newer compositor: no events past what the program reads
      {2, 3, 2},  // an older one: no requests it does not know
      {3, 3, 3},
      {9, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bound_version(c.announced, c.understood), c.bound) << c.announced << " announced, " << c.understood;
  }
}

using Clock = IdleNotifications::Clock;
using std::chrono::milliseconds;

struct IdleStep {
  enum Kind { idled, resumed, read } kind;
  int at_ms;                          ///< since the notifications were asked for
  activity::IdleDuration expected{};  ///< for reads
};

TEST(IdleNotifications, IdleTimeFromTheTimeoutAndTheNotifications) {
  const struct {
    const char* name;
    std::vector<IdleStep> steps;
  } cases[] = {
      {"before any notification the user counts as active",
       {{IdleStep::read, 0, {0, 0}}, {IdleStep::read, 900, {0, 0}}}},
      {"idle: the timeout plus the time since the notification",
       {{IdleStep::idled, 1000, {}},
        {IdleStep::read, 1000, {1, 0}},
        {IdleStep::read, 1999, {1, 999000000}},
        {IdleStep::read, 61500, {61, 500000000}}}},
      {"a resume brings it back to 0, the next idle starts afresh",
       {{IdleStep::idled, 1000, {}},
        {IdleStep::resumed, 5000, {}},
        {IdleStep::read, 5000, {0, 0}},
        {IdleStep::read, 5900, {0, 0}},
        {IdleStep::idled, 7000, {}},
        {IdleStep::read, 9000, {3, 0}}}},
      {"a repeated idle notification keeps the first",
       {{IdleStep::idled, 1000, {}}, {IdleStep::idled, 3000, {}}, {IdleStep::read, 4000, {4, 0}}}},
      {"a read from just before the notification is the timeout",
       {{IdleStep::idled, 2000, {}}, {IdleStep::read, 1990, {1, 0}}}},
  };
  for (const auto& c : cases) {
    IdleNotifications idle(milliseconds(1000));
    const Clock::time_point start = Clock::now();
    for (const IdleStep& step : c.steps) {
      const Clock::time_point at = start + milliseconds(step.at_ms);
      switch (step.kind) {
        case IdleStep::idled:
          idle.idled(at);
          break;
        case IdleStep::resumed:
          idle.resumed(at);
          break;
        case IdleStep::read:
          EXPECT_EQ(idle.idle_at(at), step.expected) << c.name << " at " << step.at_ms << " ms";
          break;
      }
    }
  }
}

using Id = ToplevelList::Id;
using Event = std::function<void(ToplevelList&)>;

Event add(Id id) {
  return [id](ToplevelList& l) { l.added(id); };
}
Event describe(Id id, std::string app_id, std::string title) {
  return [=](ToplevelList& l) {
    l.app_id(id, app_id);
    l.title(id, title);
  };
}
Event state(Id id, std::vector<std::uint32_t> values) {
  return [=](ToplevelList& l) { l.state(id, values); };
}
Event done(Id id) {
  return [id](ToplevelList& l) { l.done(id); };
}
Event closed(Id id) {
  return [id](ToplevelList& l) { l.closed(id); };
}
Event finished() {
  return [](ToplevelList& l) { l.finished(); };
}

constexpr std::uint32_t kMaximized = 0, kMinimized = 1, kActivated = 2, kFullscreen = 3;

TEST(ToplevelList, TheActivatedToplevelAsOfEachDone) {
  const struct {
    const char* name;
    std::vector<Event> events;
    std::optional<Toplevel> expected;
  } cases[] = {
      {"nothing listed", {}, std::nullopt},
      {"one activated among others",
       {add(1), describe(1, "foot", "~"), state(1, {}), done(1), add(2), describe(2, "firefox", "News"),
        state(2, {kMaximized, kActivated}), done(2)},
       Toplevel{"firefox", "News", true}},
      {"changes wait for done",
       {add(1), describe(1, "foot", "~"), state(1, {kActivated}), done(1), describe(1, "foot", "vim notes")},
       Toplevel{"foot", "~", true}},
      {"a title change alone keeps the rest",
       {add(1), describe(1, "foot", "~"), state(1, {kActivated}), done(1),
        [](ToplevelList& l) { l.title(1, "make"); }, done(1)},
       Toplevel{"foot", "make", true}},
      {"focus moves: the newer claim wins until the old one's done",
       {add(1), describe(1, "foot", "a"), state(1, {kActivated}), done(1), add(2), describe(2, "gedit", "b"),
        state(2, {kActivated}), done(2)},
       Toplevel{"gedit", "b", true}},
      {"the old claim's title change does not make it newer",
       {add(1), describe(1, "foot", "a"), state(1, {kActivated}), done(1), add(2), describe(2, "gedit", "b"),
        state(2, {kActivated}), done(2), [](ToplevelList& l) { l.title(1, "a2"); }, done(1)},
       Toplevel{"gedit", "b", true}},
      {"focus moved and the old one let go",
       {add(1), describe(1, "foot", "a"), state(1, {kActivated}), done(1), add(2), describe(2, "gedit", "b"),
        state(2, {kActivated}), done(2), state(1, {}), done(1)},
       Toplevel{"gedit", "b", true}},
      {"minimised or fullscreen without activated is not in front",
       {add(1), describe(1, "mpv", "film"), state(1, {kFullscreen, kMinimized}), done(1)},
       std::nullopt},
      {"the activated one closed",
       {add(1), describe(1, "foot", "a"), state(1, {kActivated}), done(1), closed(1)},
       std::nullopt},
      {"the compositor stopped the list",
       {add(1), describe(1, "foot", "a"), state(1, {kActivated}), done(1), finished()},
       std::nullopt},
      {"events of unknown handles are ignored",
       {describe(9, "ghost", "x"), state(9, {kActivated}), done(9)},
       std::nullopt},
  };
  for (const auto& c : cases) {
    ToplevelList list;
    for (const Event& e : c.events) e(list);
    EXPECT_EQ(list.activated(), c.expected) << c.name;
  }
}

TEST(ToplevelList, AppIdsMapToDesktopEntriesAsWindowClassesDo) {
  const std::vector<DesktopEntry> entries{
      {"org.gnome.TextEditor", "Text Editor", "", {"gnome-text-editor"}},
      {"foot", "Foot", "", {"foot"}},
      {"firefox-esr", "Firefox ESR", "firefox-esr", {"/usr/lib/firefox-esr/firefox-esr"}},
      {"com.example.Tool", "Tool", "tool-window", {"tool"}},
  };
  const ProgramResolver resolve = [](const std::string& p) { return "/usr/bin/" + p; };
  const std::pair<const char*, const char*> cases[] = {
      {"org.gnome.TextEditor", "Text Editor"},  // the app id is the entry's file id
      {"org.gnome.texteditor", "Text Editor"},  // compared in lower case too
      {"foot", "Foot"},
      {"firefox-esr", "Firefox ESR"},  // through StartupWMClass
      {"tool-window", "Tool"},
      {"footclient", "<none>"},  // no program path to fall back on
      {"", "<none>"},
  };
  for (const auto& [app_id, name] : cases) {
    const auto i = match_desktop_entry(entries, owner_of_app_id(app_id), resolve);
    EXPECT_EQ(i ? entries[*i].name : "<none>", name) << app_id;
  }
}

TEST(ReportedWindow, WhatTheDesktopShellsTellOverTheBus) {
  struct Case {
    std::string app_id;
    std::string title;
    std::optional<Toplevel> expected;
  };
  const std::string long_id(256, 'a');
  const Case cases[] = {
      // GNOME Shell gives desktop file names, KWin entry ids or classes.
      {"org.gnome.TextEditor.desktop", "notes", Toplevel{"org.gnome.TextEditor", "notes", true}},
      {"org.kde.konsole", "~ : bash", Toplevel{"org.kde.konsole", "~ : bash", true}},
      {"", "untracked", Toplevel{"", "untracked", true}},  // no application claims it
      {"tool", "", Toplevel{"tool", "", true}},
      {"", "", std::nullopt},  // nothing has focus
      {".desktop", "t", Toplevel{".desktop", "t", true}},  // a suffix alone is not a file name's end
      {"../../etc/x.desktop", "t", Toplevel{"", "t", true}},
      {long_id, "t", Toplevel{"", "t", true}},
      {std::string(247, 'b') + ".desktop", "t", Toplevel{std::string(247, 'b'), "t", true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reported_window(c.app_id, c.title), c.expected) << c.app_id.substr(0, 40) << " / " << c.title;
  }
  // The entry's name, as for other sessions.
  const std::vector<DesktopEntry> entries{{"org.gnome.TextEditor", "Text Editor", "", {}}};
  const auto window = reported_window("org.gnome.TextEditor.desktop", "notes");
  ASSERT_TRUE(window);
  const auto i = match_desktop_entry(entries, owner_of_app_id(window->app_id), [](const std::string&) { return ""; });
  ASSERT_TRUE(i);
  EXPECT_EQ(entries[*i].name, "Text Editor");
}

}  // namespace
}  // namespace platform::linux_
