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
  slot.closed(first);
  EXPECT_EQ(slot.get(), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"made 1"}));  // the close has not returned yet
  NotedWindow& second = open(slot);
  EXPECT_EQ(second.n, 2);
  loop.drain();
  EXPECT_EQ(log, (std::vector<std::string>{"made 1", "made 2", "gone 1"}));
  EXPECT_EQ(slot.get(), &second);

  // Closed twice at once (a close and a finish): it goes once, the next opening is fresh,
  // and a late close of the window let go leaves the fresh one.
  slot.closed(second);
  slot.closed(second);
  NotedWindow& third = open(slot);
  EXPECT_EQ(third.n, 3);
  slot.closed(second);
  loop.drain();
  EXPECT_EQ(log.back(), "gone 2");
  EXPECT_EQ(slot.get(), &third);
}

TEST_F(WindowSlotTest, ASlotThatGoesTakesItsClosedWindowsWithIt) {
  {
    WindowSlot<NotedWindow> slot(loop);
    slot.closed(open(slot));
    open(slot);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"made 1", "made 2", "gone 2", "gone 1"}));
  loop.drain();  // the slot's late work finds it gone
  EXPECT_EQ(log.size(), 4u);
}

}  // namespace
}  // namespace tidewell
