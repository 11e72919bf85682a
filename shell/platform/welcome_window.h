// WelcomeWindow: the first-run walk through four steps (is the recorder recording,
// connect Claude, pull the dot, the setup check), one at a time in a small fixed
// window. Nothing blocks moving on; finishing calls `onFinish`.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "shell/main_loop.h"
#include "shell/platform/gtk_look.h"
#include "shell/platform/hosted_window.h"
#include "shell/platform/settings_views.h"
#include "shell/platform/x11_key_grabber.h"
#include "shell/settings_model.h"

namespace tidewell {

class WelcomeWindow {
 public:
  WelcomeWindow(std::unique_ptr<SettingsModel> model, MainLoop& loop,
                std::function<void()> onFinish);
  ~WelcomeWindow();

  HostedWindow& hosted() { return *hosted_; }
  SettingsModel& model() { return *model_; }
  int step() const { return step_; }
  void continueStep();
  void back();
  void setStep(int step);
  GtkButton* continueButton() const { return GTK_BUTTON(continue_); }
  GtkEntry* keyEntry() const { return GTK_ENTRY(key_); }
  void refresh();
  // How far the dot step's picture has the dot pulled down (0 up, 1 all the way).
  double pulled() const { return pulled_; }

 private:
  GtkWidget* recorderStep();
  GtkWidget* claudeStep();
  GtkWidget* pullStep();
  GtkWidget* checkStep();
  static gboolean drawIndicator(GtkWidget* w, cairo_t* cr, gpointer self);
  static gboolean drawPull(GtkWidget* w, cairo_t* cr, gpointer self);
  // The picture came on screen or went.
  void pullShown(bool shown);

  std::unique_ptr<SettingsModel> model_;
  std::function<void()> onFinish_;
  int step_ = 0;
  bool syncing_ = false;
  GtkWidget* root_;
  GtkWidget* indicator_;
  GtkWidget* stack_;
  GtkWidget* back_;
  GtkWidget* checkAgain_;
  GtkWidget* continue_;
  GtkWidget* statusDot_;
  GtkWidget* statusText_;
  GtkWidget* recorderHint_;
  GtkWidget* routes_;
  GtkWidget* invite_;
  GtkWidget* inviteBox_;
  GtkWidget* key_;
  GtkWidget* keyBox_;
  GtkWidget* checkTitle_;
  GtkWidget* checkSubtitle_;
  GtkWidget* checkNote_;
  GtkWidget* readingBlock_;
  GtkWidget* sampleNote_;  // what the step sets up that the sample day does not need
  GtkWidget* readingText_;
  GtkWidget* pullArt_;
  double pulled_ = 0;
  std::unique_ptr<FrameTicks> pullTicks_;
  std::unique_ptr<RouteLine> route_;
  std::unique_ptr<CheckCard> card_;
  std::unique_ptr<HostedWindow> hosted_;
  KeyboardLayout::Watch layout_{[this] { model_->layoutChanged(); }};
};

}  // namespace tidewell
