/*
 * Chooses the texts of the welcome steps and the step that follows. The texts are worked out from
 * the step and the model at each call, with no state kept here; `next` is the one function that
 * changes the model, saving the Claude choices on leaving step 1.
 */
#include "shell/welcome_flow.h"

#include <charconv>
#include <cstring>

namespace tidewell::WelcomeFlow {

// The whole text must be a number: "2x" gives 0, as do negative numbers and ones too large for
// `long long`. A number above `kLastStep` gives `kLastStep`. `std::from_chars` takes no leading
// "+", so it is skipped by hand, and a digit must follow it.
int firstStep(const char* value) {
  if (value == nullptr || *value == '\0') return 0;
  const char* begin = value;
  const char* end = value + std::strlen(value);
  if (*begin == '+') {
    ++begin;
    if (begin == end || *begin < '0' || *begin > '9') return 0;
  }
  long long n = 0;
  auto [ptr, ec] = std::from_chars(begin, end, n);
  if (ec != std::errc() || ptr != end) return 0;
  return n < 0 ? 0 : n > kLastStep ? kLastStep : static_cast<int>(n);
}

std::string continueLabel(int step, const SettingsModel& model) {
  switch (step) {
    case 0:
      return model.screenpipe == ScreenpipeStatus::recording() ? "Continue" : "Continue anyway";
    case 1:
      // Asked before the route, so an unsaved change shows "Continue anyway" even when no route is
      // set.
      if (model.unsavedRow(CheckRow::Kind::claude) || !model.unreadable.empty())
        return "Continue anyway";
      return model.route() == ClaudeRoute::none ? "Skip for now" : "Continue";
    case 2:
      return "Continue";
    default:
      return model.allGreen() ? "Done" : "Done anyway";
  }
}

std::string recorderText(const ScreenpipeStatus& status) {
  switch (status.kind) {
    case ScreenpipeStatus::Kind::checking:
      return "Checking screenpipe…";
    case ScreenpipeStatus::Kind::recording:
      return "screenpipe is recording.";
    case ScreenpipeStatus::Kind::noSettings:
      return "screenpipe not checked: Tidewell can’t read its settings file.";
    case ScreenpipeStatus::Kind::down:
    case ScreenpipeStatus::Kind::degraded:
      break;
  }
  // A recorder that is down and one that is degraded share this text.
  return "Paused — open screenpipe";
}

std::string sampleNote(int step, const SettingsModel& model) {
  if (!model.sampleDay()) return "";
  switch (step) {
    case 0:
      return "Tidewell shows a fixed sample day, which needs neither screenpipe nor Claude. "
             "Set up screenpipe here to read your own day.";
    case 1:
      return "The sample day needs no Claude. Connect it here to read your own day.";
    case kLastStep:
      return "The sample day needs none of these checks: they pass once screenpipe and Claude "
             "are set up.";
    default:
      return "";
  }
}

int next(int step, SettingsModel& model) {
  if (step != 1) return step + 1;
  // Read before saving, to tell a new failure from one already shown. The first failed save stays
  // on step 1, where the row can be seen; pressing again with the row still there goes on to step
  // 2.
  bool told = model.unsavedRow(CheckRow::Kind::claude).has_value();
  model.setBackend(model.backend);
  model.saveInvite();
  model.saveKey();
  return !told && model.unsavedRow(CheckRow::Kind::claude) ? 1 : 2;
}

}  // namespace tidewell::WelcomeFlow
