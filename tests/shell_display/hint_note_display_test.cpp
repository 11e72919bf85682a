// The hidden dot's note on a virtual display: whatever it says fits its two lines in a
// note 330 pixels wide; a text longer than that is cut with an ellipsis. Pictures go
// to note-shots/ in the working folder.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "shell/notch_hint.h"
#include "shell/platform/gtk_tray.h"
#include "shell_display/display_environment.h"
#include "shell_display/drawn_window.h"

namespace tidewell {
namespace {

// The note's window while it shows.
GtkWindow* shownNote() {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w && !found; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    if (gtk_window_get_window_type(window) == GTK_WINDOW_POPUP &&
        gtk_widget_get_visible(GTK_WIDGET(window)) &&
        GTK_IS_LABEL(gtk_bin_get_child(GTK_BIN(window))))
      found = window;
  }
  g_list_free(all);
  return found;
}

struct Shown {
  int lines = 0;
  bool cut = false;
  int width = 0;
};

// Shows `text` in the note and reads how it was laid out; a picture goes to `shot`.
Shown show(const std::string& text, const std::string& shot) {
  RawInput rawInput;
  GtkHintNote note{rawInput};
  note.show(text, [] {});
  GtkWindow* window = shownNote();
  EXPECT_NE(window, nullptr);
  if (window == nullptr) return {};
  testkit::drawnFrame(GTK_WIDGET(window));
  std::filesystem::create_directories("note-shots");
  testkit::DisplayEnvironment::get().display->screenshot("note-shots/" + shot + ".png");
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(gtk_bin_get_child(GTK_BIN(window))));
  return {pango_layout_get_line_count(layout), bool(pango_layout_is_ellipsized(layout)),
          gtk_widget_get_allocated_width(GTK_WIDGET(window))};
}

TEST(HintNote, WhatItSaysFitsTwoLines) {
  struct Case {
    const char* shot;
    NotchHint::Machine machine;
  };
  for (const Case& c : {Case{"hidden-dot-note-no-tray", {false, "Ctrl+Alt+P"}},
                        Case{"hidden-dot-note-tray", {true, "Ctrl+Alt+Shift+F12"}},
                        Case{"hidden-dot-note-no-tray-no-shortcut", {false, std::nullopt}},
                        Case{"hidden-dot-note-tray-no-shortcut", {true, std::nullopt}}}) {
    std::string text = NotchHint::text(c.machine);
    Shown shown = show(text, c.shot);
    EXPECT_LE(shown.lines, 2) << text;
    EXPECT_FALSE(shown.cut) << text;
    EXPECT_EQ(shown.width, 330) << text;
  }
}

TEST(HintNote, ALongerTextIsCutAtTheEndOfItsSecondLine) {
  Shown shown = show(
      "No system tray shows Tidewell's dot here, and no panel holds an indicator either. "
      "Press Ctrl+Alt+P to open Tidewell.",
      "hidden-dot-note-cut");
  EXPECT_EQ(shown.lines, 2);
  EXPECT_TRUE(shown.cut);
  EXPECT_EQ(shown.width, 330);
}

}  // namespace
}  // namespace tidewell
