// The display the display tests start their applications on.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>

#include "common/text.h"
#include "testkit/background_process.h"
#include "testkit/x_user.h"

namespace tidewell {
namespace {

TEST(VirtualDisplay, KeepsItsStateWhenItsLastClientLeaves) {
  testkit::VirtualDisplay display;
  testkit::XUser user(display.name());
  // Each xdotool run is a client that connects and leaves. A server that reset when
  // its last client left would have lost the root window's name by the next run, and
  // would drop a client that connected during the reset ("cannot open display").
  const std::string root = Text::trim(user.run({"search", "--maxdepth", "0", "--name", ""}));
  ASSERT_FALSE(root.empty());
  user.run({"set_window", "--name", "kept", root});
  EXPECT_EQ(Text::trim(user.run({"getwindowname", root})), "kept");
  EXPECT_TRUE(display.answering());
}

TEST(VirtualDisplay, AServerThatStopsAnsweringOrExitsIsReportedAsSuch) {
  testkit::VirtualDisplay display;
  ASSERT_TRUE(display.answering());

  // A stopped server never answers, however long it is given.
  ::kill(display.serverPid(), SIGSTOP);
  const ::testing::AssertionResult stopped = display.answering(std::chrono::seconds(1));
  ::kill(display.serverPid(), SIGCONT);
  EXPECT_FALSE(stopped);
  EXPECT_NE(std::string(stopped.message()).find("runs but does not answer"), std::string::npos)
      << stopped.message();

  ::kill(display.serverPid(), SIGKILL);
  const std::string exited = "the display server of " + display.name() + " has exited";
  std::string message;
  EXPECT_TRUE(testkit::eventually([&] {
    message = display.answering().message();
    return message == exited;
  })) << message;
}

}  // namespace
}  // namespace tidewell
