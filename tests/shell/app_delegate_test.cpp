#include "shell/app_delegate.h"

#include <gtest/gtest.h>

#include "manual_loop.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::ScopedEnv;
using testkit::TempSupport;

TEST(AppDelegate, WithTheSampleEngineTheDayIsTheSampleDayUntilTheEngineWritesOne) {
  TempSupport support;
  ScopedEnv stub("TIDEWELL_STUB", "");
  ScopedEnv noRefresh("TIDEWELL_NO_REFRESH", std::nullopt);
  testing::ManualLoop loop;
  MemoryDefaults defaults;
  AppDelegate app(loop, defaults, [](const auto&, auto) { return nullptr; });
  app.start();
  ASSERT_TRUE(app.store().item("sample-reply-budget"));
  app.engine().launch("sample-reply-budget");
  EXPECT_EQ((*app.store().item("sample-reply-budget"))["status"], "running");
  testkit::writeFile(support / "today.json", R"({"items":[]})");
  app.store().reload(false);
  EXPECT_TRUE(app.store().items().empty());
}

}  // namespace
}  // namespace tidewell
