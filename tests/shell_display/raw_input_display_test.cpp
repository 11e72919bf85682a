// Presses anywhere on the display as the application's listeners hear them: the press
// watches of two panels and the hidden-dot note at once, as when the note shows while
// the drag panel is open. Each press reaches each listener once, one listener stopping
// leaves the others hearing, and the root window's selections end as they began.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "shell/platform/glib_main_loop.h"
#include "shell/platform/gtk_panel.h"
#include "shell/platform/gtk_tray.h"
#include "shell_display/display_environment.h"
#include "testkit/patience.h"
#include "testkit/x_user.h"

// Last: Xlib's macros (None, Bool) would clash with the headers above.
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

namespace tidewell {
namespace {

using testkit::patience;

// This client's XInput 2 selections on the root window, by device.
std::vector<std::string> rootSelections() {
  Display* x = gdk_x11_get_default_xdisplay();
  int count = 0;
  XIEventMask* masks = XIGetSelectedEvents(x, DefaultRootWindow(x), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::string bits(reinterpret_cast<const char*>(masks[i].mask), size_t(masks[i].mask_len));
    if (bits.find_first_not_of('\0') != std::string::npos)
      out.push_back(std::to_string(masks[i].deviceid) + ":" + bits);
  }
  if (masks != nullptr) XFree(masks);
  return out;
}

enum class Listener { panel, secondPanel, note };

struct Case {
  const char* name;
  std::vector<Listener> listening;
  Listener stops;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A press as the user makes it: a mouse button at a place, or a key (button 0).
struct Press {
  int button = 0;
  Point at;
};

class RawPresses : public ::testing::TestWithParam<Case> {
 protected:
  struct Panel {
    explicit Panel(RawInput& input) : window(std::make_unique<GtkPanelWindow>(top, input)) {}
    GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    std::unique_ptr<GtkPanelWindow> window;
    ~Panel() {
      window.reset();
      gtk_widget_destroy(top);
    }
  };
  // What the listeners heard: the panels' press positions, the note's count.
  struct Heard {
    std::vector<Point> panel, secondPanel;
    int note = 0;
    bool operator==(const Heard&) const = default;
  };

  void listen() {
    if (on(Listener::panel))
      panel.window->watchPresses([this](Point at) { heard_.panel.push_back(at); });
    if (on(Listener::secondPanel))
      secondPanel.window->watchPresses([this](Point at) { heard_.secondPanel.push_back(at); });
    if (on(Listener::note)) note.show("note", [this] { ++heard_.note; });
  }

  bool on(Listener who) const {
    return std::find(listening_.begin(), listening_.end(), who) != listening_.end();
  }
  void stop(Listener who) {
    std::erase(listening_, who);
    if (who == Listener::note) return note.fadeOut();
    (who == Listener::panel ? panel : secondPanel).window->stopPresses();
  }
  // Makes `p` and runs the main loop until each listener heard as many presses as it
  // should have; whether they heard it once each, and nobody else did.
  bool press(const Press& p) {
    if (p.button == 0) {
      user.run({"key", "shift"});
    } else {
      user.run({"mousemove", std::to_string(int(p.at.x)), std::to_string(int(p.at.y)), "click",
                std::to_string(p.button)});
    }
    // The panels hear every button, the note the left one and keys.
    if (p.button != 0 && on(Listener::panel)) expected_.panel.push_back(p.at);
    if (p.button != 0 && on(Listener::secondPanel)) expected_.secondPanel.push_back(p.at);
    if (p.button < 2 && on(Listener::note)) ++expected_.note;
    GlibMainLoop::runUntil(
        [&] {
          return heard_.panel.size() >= expected_.panel.size() &&
                 heard_.secondPanel.size() >= expected_.secondPanel.size() &&
                 heard_.note >= expected_.note;
        },
        patience);
    return heard_ == expected_;
  }
  std::string heard() const {
    return "panel " + std::to_string(heard_.panel.size()) + "/" +
           std::to_string(expected_.panel.size()) + ", second panel " +
           std::to_string(heard_.secondPanel.size()) + "/" +
           std::to_string(expected_.secondPanel.size()) + ", note " + std::to_string(heard_.note) +
           "/" + std::to_string(expected_.note);
  }

  testkit::XUser user{testkit::DisplayEnvironment::get().display->name()};
  std::vector<Listener> listening_ = GetParam().listening;
  Heard heard_, expected_;
  // One for the process, as the application has it.
  RawInput rawInput;
  Panel panel{rawInput}, secondPanel{rawInput};
  GtkHintNote note{rawInput};
};

TEST_P(RawPresses, EachListenerHearsEachPressOnceAndTheOthersGoOnWhenOneStops) {
  const std::vector<std::string> before = rootSelections();
  listen();
  // A left button, a right button (not the note's), a key (the note's only).
  for (const Press& p : {Press{1, {200, 500}}, Press{3, {300, 600}}, Press{0, {}}})
    EXPECT_TRUE(press(p)) << p.button << ": " << heard();
  stop(GetParam().stops);
  EXPECT_TRUE(press({1, {400, 700}})) << heard();
  for (Listener who : {Listener::panel, Listener::secondPanel, Listener::note}) stop(who);
  EXPECT_EQ(rootSelections(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Stopping, RawPresses,
    ::testing::Values(
        Case{"TheNoteBesideAPanel", {Listener::panel, Listener::note}, Listener::note},
        Case{"APanelBesideTheNote", {Listener::panel, Listener::note}, Listener::panel},
        Case{"OneOfTwoPanels", {Listener::panel, Listener::secondPanel}, Listener::secondPanel}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The drag panel ends its watch as it hears the press that closes it: a listener may
// end subscriptions as it hears a press (its own, and one whose turn comes after it,
// which then does not hear it) and start one, which hears the presses after.
TEST(RawInputSubscriptions, AListenerMayEndAndStartSubscriptionsAsItHearsAPress) {
  RawInput input;
  testkit::XUser user{testkit::DisplayEnvironment::get().display->name()};
  RawInput::Subscription first, second, later;
  std::vector<std::string> heard;
  auto hear = [&](const char* who) {
    return [&heard, who](const RawInput::Press& p) {
      heard.push_back(who + std::to_string(int(p.at.x)));
    };
  };
  first = input.subscribe(RawInput::buttons, [&](const RawInput::Press& p) {
    hear("first ")(p);
    first.end();
    second.end();
    later = input.subscribe(RawInput::buttons, hear("later "));
  });
  second = input.subscribe(RawInput::buttons, hear("second "));
  for (int x : {200, 300}) {
    user.run({"mousemove", std::to_string(x), "500", "click", "1"});
    std::string last = (x == 200 ? "first " : "later ") + std::to_string(x);
    ASSERT_TRUE(
        GlibMainLoop::runUntil([&] { return !heard.empty() && heard.back() == last; }, patience))
        << testing::PrintToString(heard);
  }
  EXPECT_EQ(heard, (std::vector<std::string>{"first 200", "later 300"}));
}

// A click in one of the application's windows that starts a watch (a panel opening)
// is not heard by that watch: the raw press comes before the window's own, but the
// watch hears only what is pressed after it starts.
TEST(RawInputSubscriptions, AWatchStartedByAClickDoesNotHearThatClick) {
  RawInput input;
  testkit::XUser user{testkit::DisplayEnvironment::get().display->name()};
  RawInput::Subscription other = input.subscribe(RawInput::buttons, [](const RawInput::Press&) {});
  RawInput::Subscription watch;
  std::vector<int> heard;
  bool started = false;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_window_resize(GTK_WINDOW(window), 300, 300);
  gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
  std::function<void()> opened = [&] {
    watch = input.subscribe(RawInput::buttons,
                            [&](const RawInput::Press& p) { heard.push_back(int(p.at.x)); });
    started = true;
  };
  bool mapped = false;
  std::function<void()> shown = [&] { mapped = true; };
  auto run = G_CALLBACK(+[](std::function<void()>* f) -> gboolean {
    (*f)();
    return FALSE;
  });
  g_signal_connect_swapped(window, "button-press-event", run, &opened);
  g_signal_connect_swapped(window, "map-event", run, &shown);
  gtk_widget_show(window);
  ASSERT_TRUE(GlibMainLoop::runUntil([&] { return mapped; }, patience));
  user.run({"mousemove", "100", "100", "click", "1"});
  ASSERT_TRUE(GlibMainLoop::runUntil([&] { return started; }, patience));
  user.run({"mousemove", "600", "500", "click", "1"});
  EXPECT_TRUE(
      GlibMainLoop::runUntil([&] { return !heard.empty() && heard.back() == 600; }, patience));
  EXPECT_EQ(heard, std::vector<int>{600});
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace tidewell
