// A floating panel's keys on a virtual display: its page gets Escape first, and the
// panel takes it only when the page leaves it unhandled.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "shell/platform/glib_main_loop.h"
#include "shell/platform/gtk_panel.h"
#include "shell/platform/webkit_view.h"
#include "shell/web_host.h"
#include "shell_display/display_environment.h"
#include "testkit/patience.h"
#include "testkit/temp_support.h"
#include "testkit/x_user.h"

namespace tidewell {
namespace {

using testkit::patience;

struct Escapes : BridgeDelegate {
  void bridge(WebHost&, const Json& message) override {
    if (message.value("what", "") == "ready") ready = true;
    if (message.value("what", "") == "escape") page.push_back(message.value("handled", false));
  }
  std::string currentPayload() override { return "{}"; }
  bool ready = false;
  std::vector<bool> page;  // each Escape the page got: whether it handled it
};

TEST(PanelKeys, ThePageGetsEscapeFirstAndThePanelTakesItOnlyWhenThePageLeavesIt) {
  testkit::TempDir frames;
  Escapes escapes;
  WebHost host("keys", "keys/index.html", "", std::filesystem::path(TIDEWELL_TEST_DIR) / "pages",
               WebKitViews::factory(frames.path()));
  host.delegate = &escapes;
  host.load();
  ASSERT_TRUE(GlibMainLoop::runUntil([&] { return escapes.ready; }, patience))
      << testkit::DisplayEnvironment::log();

  RawInput rawInput;
  GtkPanelWindow panel(WebKitViews::window(host), rawInput);
  int panelEscapes = 0;
  panel.onEscape = [&] { ++panelEscapes; };
  panel.setFrame({100, 100, 400, 300});
  panel.show(true);
  ASSERT_TRUE(GlibMainLoop::runUntil([&] { return panel.focused(); }, patience));

  const testkit::XUser user(testkit::DisplayEnvironment::get().display->name());
  // The page goes back one level: the panel stays.
  user.run({"key", "Escape"});
  ASSERT_TRUE(GlibMainLoop::runUntil([&] { return !escapes.page.empty(); }, patience))
      << "the page never got Escape";
  EXPECT_TRUE(escapes.page[0]);
  // The page leaves the next one: the panel takes it, once.
  user.run({"key", "Escape"});
  ASSERT_TRUE(GlibMainLoop::runUntil([&] { return panelEscapes > 0; }, patience));
  ASSERT_EQ(escapes.page.size(), 2u);
  EXPECT_FALSE(escapes.page[1]);
  EXPECT_EQ(panelEscapes, 1);
  panel.hide();
}

}  // namespace
}  // namespace tidewell
