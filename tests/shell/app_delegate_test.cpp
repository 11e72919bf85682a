#include "shell/app_delegate.h"

#include <gtest/gtest.h>

#include "fake_panel.h"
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
  ASSERT_TRUE(app.store().item("sample-reply-ana"));
  app.dragHost().navigationFinished();
  Json pushed = Json::parse(views[0]->ran.back().args.at("payload"));
  EXPECT_EQ(pushed["items"].size(), 9u);
  EXPECT_EQ(pushed["md_app"], "Text Editor");
  EXPECT_EQ(pushed["prefs"]["shortcut"], "Ctrl+Alt+P");
  EXPECT_EQ(app.running().count, 2u);

  app.engine().launch("sample-reply-ana");
  EXPECT_EQ((*app.store().item("sample-reply-ana"))["status"], "running");
  EXPECT_EQ(app.running().count, 3u);
  EXPECT_EQ(app.running().progress, 0.04);

  testkit::writeFile(support / "today.json", R"({"items":[]})");
  app.store().reload(false);
  pushed = Json::parse(views[0]->ran.back().args.at("payload"));
  EXPECT_TRUE(pushed["items"].empty());
  EXPECT_EQ(pushed["error"], "apikey");   // no invite, no key, no claude tool
  EXPECT_EQ(app.cmdHost().queued(), 1u);  // the page still loads: only the newest push waits
}

struct FakeDot : TrayDot {
  void setLook(const DotLook&) override {}
  bool hidden() const override { return isHidden; }
  Rect anchor() const override { return {1188, 0, 24, 22}; }
  void showMenu() override {}
  bool isHidden = false;
};

struct FakeNote : HintNote {
  void show(const std::string&) override { ++shown; }
  void fadeOut() override {}
  int shown = 0;
};

// The delegate with panels, a dot and a note of its own.
class AppPanelsTest : public AppDelegateTest {
 protected:
  AppPanelsTest() {
    AppPlatform platform{loop,
                         defaults,
                         [](const auto&, auto) { return nullptr; },
                         [this](WebHost&) {
                           auto v = std::make_unique<testing::FakeView>();
                           views.push_back(v.get());
                           return v;
                         },
                         desktop,
                         [] { return std::optional<std::string>(); }};
    platform.panelWindow = [this](WebHost&) {
      auto w = std::make_unique<testing::FakePanelWindow>();
      windows.push_back(w.get());
      return w;
    };
    platform.dot = [this](DotPresses::Callbacks on, std::function<std::vector<MenuEntry>()>) {
      presses = std::move(on);
      auto d = std::make_unique<FakeDot>();
      dot = d.get();
      return d;
    };
    platform.hintNote = [this] {
      auto n = std::make_unique<FakeNote>();
      note = n.get();
      return n;
    };
    platform.monitors = [] { return Monitors{{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}}; };
    platform.pointer = [] { return Point{10, 10}; };
    withPanels = std::make_unique<AppDelegate>(std::move(platform));
  }

  std::vector<testing::FakePanelWindow*> windows;  // drag, command bar
  DotPresses::Callbacks presses;
  FakeDot* dot = nullptr;
  FakeNote* note = nullptr;
  std::unique_ptr<AppDelegate> withPanels;
};

TEST_F(AppPanelsTest, DotGesturesDriveThePanelsAndAHiddenDotGetsTheNote) {
  withPanels->start();
  ASSERT_EQ(windows.size(), 2u);
  testing::FakePanelWindow& drag = *windows[0];
  testing::FakePanelWindow& bar = *windows[1];
  withPanels->panels().showCommandBar(std::nullopt, false);
  EXPECT_TRUE(bar.visible());

  // A pull closes the command bar and unrolls the drag panel; a click then closes it.
  presses.dragBegin({1188, 0, 24, 22}, {1200, 30});
  EXPECT_FALSE(bar.visible());
  EXPECT_TRUE(drag.visible());
  presses.dragEnd({1200, 400});
  EXPECT_TRUE(drag.focused());
  EXPECT_TRUE(presses.click());
  EXPECT_FALSE(drag.visible());
  EXPECT_FALSE(presses.click());  // nothing open: the menu's turn

  // The bridge's "glass" reaches the drag panel's backdrop.
  withPanels->panels().setGlass(Json::parse(R"({"x":0,"y":0,"w":100,"h":50,"a":1})"));
  EXPECT_TRUE(drag.glassSurface.visible);

  EXPECT_EQ(note->shown, 0);
  dot->isHidden = true;
  loop.advance(std::chrono::seconds(3));
  EXPECT_EQ(note->shown, 1);
}

TEST_F(AppPanelsTest, UnrollingFromTheMenuWaitsForTheCommandBarToGo) {
  withPanels->start();
  testing::FakePanelWindow& drag = *windows[0];
  testing::FakePanelWindow& bar = *windows[1];
  withPanels->panels().showCommandBar(std::nullopt, false);
  withPanels->unrollPull();
  EXPECT_FALSE(bar.visible());
  loop.advance(std::chrono::milliseconds(149));
  EXPECT_FALSE(drag.visible());
  loop.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(drag.visible());
}

TEST_F(AppPanelsTest, WorkLeftOnTheLoopDoesNothingOnceTheDelegateIsGone) {
  withPanels->start();
  withPanels->unrollPull();
  dot->isHidden = true;
  withPanels.reset();  // the dot, the note and the panels go with it
  // The unroll and the dot check find no delegate (a use after free otherwise).
  loop.advance(std::chrono::seconds(5));
}

}  // namespace
}  // namespace tidewell
