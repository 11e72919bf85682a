// A web host with a real WebKit view on a virtual display.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <algorithm>

#include "common/jpeg.h"
#include "shell/app_paths.h"
#include "shell/platform/glib_main_loop.h"
#include "shell/platform/webkit_view.h"
#include "shell/shell_log.h"
#include "shell/web_host.h"
#include "shell_display/display_environment.h"
#include "shell_display/drawn_window.h"
#include "testkit/background_process.h"
#include "testkit/patience.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::patience;
using testkit::TempDir;

// Runs web hosts with WebKit views on a test display and judges them by three traces: messages the
// page sends over the bridge, text in the environment's log, and screenshots. Probes is the
// delegate on both ends: it answers a host's request for the current payload and stores what comes
// back. Pages answer asynchronously, so a test issues a call, then turns the GLib main loop until
// the expected message or log line appears. The first test uses a small probe page, the second the
// two real panels.
testkit::DisplayEnvironment* environment = &testkit::DisplayEnvironment::get();

struct Probes : BridgeDelegate {
  void bridge(WebHost&, const Json& message) override { got.push_back(message); }
  std::string currentPayload() override { return payload; }
  std::vector<Json> of(const std::string& what) const {
    std::vector<Json> out;
    for (const Json& m : got)
      if (m.value("what", "") == what) out.push_back(m);
    return out;
  }
  // Counts matches since the Probes was made, not since this call, so a second echo is awaited
  // with n = 2. Bridge messages are delivered while the loop runs here, so sleeping instead would
  // not do.
  bool waitFor(const std::string& what, size_t n) {
    return GlibMainLoop::runUntil([&] { return of(what).size() >= n; }, patience);
  }
  std::vector<Json> got;
  std::string payload = R"({"items":[]})";
};

// A screenshot of the display at `path` once `window` (of this process) has drawn its
// page and the screen has come to rest; `drawnBytes` as VirtualDisplay's.
void shotOnceDrawn(GtkWidget* window, const std::string& path,
                   std::uintmax_t drawnBytes = 16 * 1024) {
  EXPECT_TRUE(environment->display->screenshotOnceDrawn(path, drawnBytes, [window] {
    testkit::drawnFrame(window);
  })) << path;
}

class WebHostDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    // The buffer holds 2 * 2 pixels at three bytes each, hence 12. The page later reports the
    // width 2, which shows that this picture was really decoded.
    Image image{2, 2, false, std::vector<unsigned char>(12, 200)};
    testkit::writeFile(dir / "frames/12.jpg", *Jpeg::encode(image, 80));
    host.delegate = &probes;
  }
  // Declared before the host because the host's initializer already builds its frames path from
  // it. Members are destroyed in reverse order, so the directory and the probes also outlive the
  // host.
  TempDir dir;
  Probes probes;
  WebHost host{"probe", "probe/index.html", "native=1",
               std::filesystem::path(TIDEWELL_TEST_DIR) / "pages",
               WebKitViews::factory(dir / "frames")};
};

TEST_F(WebHostDisplay, APageLoadsTakesQueuedCallsAfterItsDataAndIsConfined) {
  host.setData(R"({"items":[{"id":"a","evidence":[{"thumb":"frames/12.jpg"}]}]})");
  // Arguments reach the page as script expressions: "1" arrives as the number 1, while a string
  // has to go through WebHost::json. The closing script tag checks that such text arrives
  // unchanged.
  host.call("echo", {"1", WebHost::json("x</script>")});
  host.load();
  ASSERT_TRUE(probes.waitFor("echo", 1)) << environment->log();
  // The load's own push, then the queued push, then the queued call.
  ASSERT_GE(probes.got.size(), 3u);
  EXPECT_EQ(probes.got[0]["what"], "data");
  // The count 0 comes from the empty list in Probes::payload; the data set above has one item and
  // arrives as the second message.
  EXPECT_EQ(probes.got[0]["items"], 0);
  EXPECT_EQ(probes.got[0]["native"], true);
  EXPECT_EQ(probes.got[1]["thumb"], "tidewell://frames/12.jpg");
  EXPECT_EQ(
      probes.got[2],
      Json(
          {{"type", "probe"}, {"what", "echo"}, {"a", 1}, {"b", "x</script>"}, {"hasData", true}}));
  EXPECT_NE(environment->log().find("Tidewell[probe] warn: probe {\"ready\":true}"),
            std::string::npos);

  host.call("loadImages", {WebHost::json("tidewell://frames/12.jpg"),
                           WebHost::json("tidewell://frames/1234567890123.jpg")});
  ASSERT_TRUE(probes.waitFor("img", 2));
  // Selected by id, since the two results may arrive in either order.
  for (const Json& img : probes.of("img")) {
    if (img["id"] == "ok") {
      EXPECT_EQ(img["ok"], true);
      EXPECT_EQ(img["width"], 2);
    } else {
      EXPECT_EQ(img["ok"], false);
    }
  }
  // No file of that name was written either, so a failed load alone would not tell a refusal from
  // a missing frame; the log line does.
  EXPECT_NE(
      environment->log().find("Tidewell: tidewell:// request refused (not an allowed frame URL)"),
      std::string::npos);

  host.call("fetchFile", {WebHost::json("file:///etc/hostname")});
  ASSERT_TRUE(probes.waitFor("fetch", 1));
  EXPECT_EQ(probes.of("fetch")[0]["ok"], false);

  gtk_widget_show_all(WebKitViews::window(host));
  // A small window of the page's dark grey on the black screen (which alone compresses to
  // 2.3 kB).
  shotOnceDrawn(WebKitViews::window(host), "web_host_display.png", 4 * 1024);

  host.call("navigate", {WebHost::json("file:///etc/hostname")});
  ASSERT_TRUE(GlibMainLoop::runUntil(
      [] {
        return environment->log().find("Tidewell[probe] navigation refused (file)") !=
               std::string::npos;
      },
      patience))
      << environment->log();
  // An answer after the refused navigation shows that the probe page is still loaded and taking
  // calls.
  host.call("echo", {"2"});
  ASSERT_TRUE(probes.waitFor("echo", 2));
  EXPECT_EQ(probes.of("echo")[1]["a"], 2);
}

TEST(WebPages, BothPanelsLoadTheSampleDayWithoutScriptErrors) {
  auto web = std::filesystem::path(TIDEWELL_SOURCE_WEB);
  Probes probes;
  probes.payload = testkit::readFile(web / "sample-today.json");
  TempDir frames;
  WebHost drag("drag", "drag/index.html", "native=1", web, WebKitViews::factory(frames.path()));
  WebHost cmd("cmd", "cmd/index.html", "native=1&v=1", web, WebKitViews::factory(frames.path()));
  drag.delegate = &probes;
  cmd.delegate = &probes;
  drag.load();
  cmd.load();
  ASSERT_TRUE(GlibMainLoop::runUntil(
      [&] {
        // Both hosts report to the same Probes, so two ready messages are awaited. They are
        // matched by "type", whereas Probes::of looks at "what".
        return std::count_if(probes.got.begin(), probes.got.end(),
                             [](const Json& m) { return m.value("type", "") == "ready"; }) >= 2;
      },
      patience))
      << environment->log();
  cmd.call("show", {R"({"mode":"expanded"})"});
  // The drag page shows nothing until pulled: pulled from a dot above it and let go.
  drag.call("drag", {R"({"phase":"start","x":700,"y":-10,"inset":0,"lineX":700,"lineY":-13})"});
  drag.call("drag", {R"({"phase":"end","x":700,"y":600,"inset":0})"});
  for (WebHost* host : {&drag, &cmd}) {
    gtk_window_resize(GTK_WINDOW(WebKitViews::window(*host)), 900, 700);
    gtk_widget_show_all(WebKitViews::window(*host));
    shotOnceDrawn(WebKitViews::window(*host), "web_page_" + host->name() + ".png");
    // Hidden before the next turn so that this window cannot appear in the other panel's
    // screenshot.
    gtk_widget_hide(WebKitViews::window(*host));
  }
  // Read only after both panels have been drawn, so that script errors raised by the calls or the
  // drawing are included.
  std::string log = environment->log();
  EXPECT_EQ(log.find("] error:"), std::string::npos) << log;
  EXPECT_EQ(log.find("JS error"), std::string::npos) << log;
}

}  // namespace
}  // namespace tidewell
