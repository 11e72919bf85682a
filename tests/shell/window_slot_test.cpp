#include "shell/window_slot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manual_loop.h"

namespace tidewell {
namespace {

// A window that notes when it is made and when it goes.
struct NotedWindow {
  NotedWindow(std::vector<std::string>& log, int n) : log(log), n(n) {
    log.push_back("made " + std::to_string(n));
  }
  ~NotedWindow() { log.push_back("gone " + std::to_string(n)); }
  std::vector<std::string>& log;
  int n;
};

class WindowSlotTest : public ::testing::Test {
 protected:
  NotedWindow& open(WindowSlot<NotedWindow>& slot) {
    return slot.open([&] { return std::make_unique<NotedWindow>(log, ++made); });
  }
  std::vector<std::string> log;
  int made = 0;
  testing::ManualLoop loop;
};

TEST_F(WindowSlotTest, OpenedAgainBeforeTheLoopLetsTheClosedOneGoTheWindowIsFreshAndStays) {
  WindowSlot<NotedWindow> slot(loop);
  NotedWindow& first = open(slot);
  EXPECT_EQ(&open(slot), &first);  // open: brought forward
  slot.closed();
  EXPECT_EQ(slot.get(), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"made 1"}));  // the close has not returned yet
  NotedWindow& second = open(slot);
  EXPECT_EQ(second.n, 2);
  loop.drain();
  EXPECT_EQ(log, (std::vector<std::string>{"made 1", "made 2", "gone 1"}));
  EXPECT_EQ(slot.get(), &second);

  // Closed twice at once (a close and a finish): both go, the next opening is fresh.
  slot.closed();
  slot.closed();
  EXPECT_EQ(open(slot).n, 3);
  loop.drain();
  EXPECT_EQ(log.back(), "gone 2");
  EXPECT_EQ(slot.get()->n, 3);
}

TEST_F(WindowSlotTest, ASlotThatGoesTakesItsClosedWindowsWithIt) {
  {
    WindowSlot<NotedWindow> slot(loop);
    open(slot);
    slot.closed();
    open(slot);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"made 1", "made 2", "gone 2", "gone 1"}));
  loop.drain();  // the slot's late work finds it gone
  EXPECT_EQ(log.size(), 4u);
}

}  // namespace
}  // namespace tidewell
