// A connected signal handler ends with its owner, and an instance that goes
// first leaves it nothing to do.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <utility>

#include "platform/linux/support/handles_gtk.hpp"

namespace platform::linux_ {
namespace {

void count(GObject*, GParamSpec*, gpointer calls) { ++*static_cast<int*>(calls); }

// Any GObject notifies when a property is named; GApplication has some.
GObjectHandle<GObject> object() {
  return GObjectHandle<GObject>(G_OBJECT(g_object_new(G_TYPE_APPLICATION, "application-id", "jp.example.a", nullptr)));
}

void notify(const GObjectHandle<GObject>& o) { g_object_notify(o.get(), "application-id"); }

TEST(SignalConnection, DisconnectsWhenItEndsAndMovesWithoutDoingSo) {
  const auto o = object();
  int calls = 0;
  {
    SignalConnection c(o.get(), "notify::application-id", G_CALLBACK(&count), &calls);
    notify(o);
    EXPECT_EQ(calls, 1);
    SignalConnection moved = std::move(c);
    EXPECT_FALSE(c.connected());  // NOLINT: the moved-from state is part of the contract
    EXPECT_TRUE(moved.connected());
    notify(o);
    EXPECT_EQ(calls, 2);
    SignalConnection assigned;
    assigned = std::move(moved);
    notify(o);
    EXPECT_EQ(calls, 3);
  }
  notify(o);
  EXPECT_EQ(calls, 3);

  SignalConnection early(o.get(), "notify::application-id", G_CALLBACK(&count), &calls);
  early.disconnect();
  notify(o);
  EXPECT_EQ(calls, 3);
  // Assigning over a connection ends the old one.
  SignalConnection replaced(o.get(), "notify::application-id", G_CALLBACK(&count), &calls);
  replaced = SignalConnection();
  notify(o);
  EXPECT_EQ(calls, 3);
}

TEST(SignalConnection, AnInstanceFinalizedFirstLeavesNothingToDisconnect) {
  int calls = 0;
  SignalConnection c;
  {
    auto o = object();
    c = SignalConnection(o.get(), "notify::application-id", G_CALLBACK(&count), &calls);
    EXPECT_TRUE(c.connected());
  }
  EXPECT_FALSE(c.connected());
  c.disconnect();  // no warning about an unknown instance
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace platform::linux_
