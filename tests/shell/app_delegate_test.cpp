#include "shell/app_delegate.h"

#include <gtest/gtest.h>

#include "fake_view.h"
#include "manual_loop.h"
#include "shell/quiet_desktop.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::ScopedEnv;
using testkit::TempSupport;

class AppDelegateTest : public ::testing::Test {
 protected:
  TempSupport support;
  ScopedEnv stub{"TIDEWELL_STUB", ""};
  ScopedEnv noRefresh{"TIDEWELL_NO_REFRESH", std::nullopt};
  ScopedEnv path{"PATH", ""};
  testing::ManualLoop loop;
  MemoryDefaults defaults;
  QuietDesktop desktop;
  std::vector<testing::FakeView*> views;
  AppDelegate app{AppPlatform{loop, defaults, [](const auto&, auto) { return nullptr; },
                              [this](WebHost&) {
                                auto v = std::make_unique<testing::FakeView>();
                                views.push_back(v.get());
                                return v;
                              },
                              desktop, [] { return std::optional<std::string>(); }}};
};

TEST_F(AppDelegateTest, WithTheSampleEngineThePagesGetTheSampleDayUntilTheEngineWritesOne) {
  app.start();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0]->loads.size(), 1u);
  ASSERT_TRUE(app.store().item("sample-reply-budget"));
  app.dragHost().navigationFinished();
  Json pushed = Json::parse(views[0]->ran.back().args.at("payload"));
  EXPECT_EQ(pushed["items"].size(), 4u);
  EXPECT_EQ(pushed["md_app"], "Text Editor");
  EXPECT_EQ(pushed["prefs"]["shortcut"], "Ctrl+Alt+P");
  EXPECT_EQ(app.running().count, 1u);

  app.engine().launch("sample-reply-budget");
  EXPECT_EQ((*app.store().item("sample-reply-budget"))["status"], "running");
  EXPECT_EQ(app.running().count, 2u);
  EXPECT_EQ(app.running().progress, 0.04);

  testkit::writeFile(support / "today.json", R"({"items":[]})");
  app.store().reload(false);
  pushed = Json::parse(views[0]->ran.back().args.at("payload"));
  EXPECT_TRUE(pushed["items"].empty());
  EXPECT_EQ(pushed["error"], "apikey");   // no invite, no key, no claude tool
  EXPECT_EQ(app.cmdHost().queued(), 1u);  // the page still loads: only the newest push waits
}

}  // namespace
}  // namespace tidewell
