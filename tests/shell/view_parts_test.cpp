// The composer's promises to the parts: joined in order, ended last-first,
// and a part that cannot join leaves nothing of itself behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/view_parts.hpp"

namespace shell {
namespace {

struct Log {
  std::vector<std::string> lines;
  std::string refuse;   // the part that fails to join
  std::string nothing;  // the part with nothing to do for this view
};

template <char Name>
class Part : public ViewPart {
 public:
  static BackendResult<std::unique_ptr<Part>> attach(Log& log) {
    const std::string name(1, Name);
    if (log.refuse == name) return backend_error(BackendError::Kind::kEngineFailed, name + " refused");
    if (log.nothing == name) return std::unique_ptr<Part>();
    log.lines.push_back("join " + name);
    return std::unique_ptr<Part>(new Part(log));
  }
  ~Part() override { log_.lines.push_back(std::string("end ") + Name); }

 private:
  explicit Part(Log& log) : log_(log) {}
  Log& log_;
};

TEST(ViewParts, JoinInOrderAndEndLastFirst) {
  Log log;
  {
    ViewParts<Log> parts;
    ASSERT_TRUE(parts.join<Part<'a'>>(log));
    ASSERT_TRUE(parts.join<Part<'b'>>(log));
    ASSERT_TRUE(parts.join<Part<'c'>>(log));
  }
  EXPECT_EQ(log.lines, (std::vector<std::string>{"join a", "join b", "join c", "end c", "end b", "end a"}));
}

TEST(ViewParts, ARefusedPartKeepsNothingAndClearUnwindsTheOthers) {
  Log log;
  log.refuse = "b";
  ViewParts<Log> parts;
  ASSERT_TRUE(parts.join<Part<'a'>>(log));
  const BackendResult<Part<'b'>*> b = parts.join<Part<'b'>>(log);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().kind, BackendError::Kind::kEngineFailed);
  EXPECT_EQ(b.error().message, "b refused");
  parts.clear();
  EXPECT_TRUE(parts.empty());
  EXPECT_EQ(log.lines, (std::vector<std::string>{"join a", "end a"}));
}

TEST(ViewParts, APartWithNothingToDoIsNotKept) {
  Log log;
  log.nothing = "b";
  {
    ViewParts<Log> parts;
    ASSERT_TRUE(parts.join<Part<'a'>>(log));
    const BackendResult<Part<'b'>*> b = parts.join<Part<'b'>>(log);
    ASSERT_TRUE(b);
    EXPECT_EQ(*b, nullptr);
  }
  EXPECT_EQ(log.lines, (std::vector<std::string>{"join a", "end a"}));
}

}  // namespace
}  // namespace shell
