#include "common/sleep.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/cancelled.h"

namespace tidewell {
namespace {

TEST(Sleep, WaitsAndAStopRequestCutsItShort) {
  auto start = std::chrono::steady_clock::now();
  Sleep::wait(std::chrono::milliseconds(30), {});
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

  std::stop_source source;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    source.request_stop();
  });
  // An hour's wait: that it returns shows the request cut it short.
  EXPECT_THROW(Sleep::wait(std::chrono::hours(1), source.get_token()), Cancelled);
  stopper.join();
}

}  // namespace
}  // namespace tidewell
