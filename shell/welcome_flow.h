// WelcomeFlow: the plain rules of the welcome window's four steps (the recorder,
// Claude, the dot, the check): where it starts, what its continue button says, and
// what continuing from a step stores.
#pragma once

#include <optional>
#include <string>

#include "shell/settings_model.h"

namespace tidewell::WelcomeFlow {

inline constexpr int kLastStep = 3;

// The first step from TIDEWELL_ONBOARDING_STEP's value: a decimal integer with an
// optional sign, clamped to 0...3; 0 when absent, empty or not a number.
int firstStep(const char* value);
// The continue button's title on `step`.
std::string continueLabel(int step, const SettingsModel& model);
// What the recorder's step says of the recorder's state.
std::string recorderText(const ScreenpipeStatus& status);
// The step shown when the user continues from `step` (before the last one, which
// finishes). Continuing from the Claude step stores the route choice and both
// credentials; when they are not saved the step stays once, so the user reads why, and
// moves on the next time.
int next(int step, SettingsModel& model);
// What `step` says of the sample day while the application shows it: that the day needs
// none of what the step sets up; "" on any other day, and on the dot's step.
std::string sampleNote(int step, const SettingsModel& model);

}  // namespace tidewell::WelcomeFlow
