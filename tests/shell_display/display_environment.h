// One virtual display, one session bus and one GTK for a whole display test program
// (every test file shares them: GDK opens one display per process), with the shell log
// in a temporary state folder. A warning or critical logged in the program fails the
// running test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testkit/background_process.h"
#include "testkit/temp_support.h"

namespace tidewell::testkit {

class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  // The shell log written so far.
  static std::string log();
  static DisplayEnvironment& get();

  std::unique_ptr<TempDir> state;
  std::unique_ptr<VirtualDisplay> display;
  std::unique_ptr<PrivateBus> bus;
};

}  // namespace tidewell::testkit
