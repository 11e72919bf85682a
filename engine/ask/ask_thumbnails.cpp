/*
 * Walks the moments in order and gives a picture path to those whose frame passes a check and is
 * then fetched, each of the two steps running under its own time limit and with its own client.
 */
#include "ask/ask_thumbnails.h"

#include <set>

#include "ask/bounded.h"
#include "detector/withheld.h"
#include "recorder/screenpipe_client.h"

namespace tidewell::AskThumbnails {
namespace {

// Seconds for each check and each fetch.
constexpr double kLimitSeconds = 6;

}  // namespace

void attach(std::vector<AskMoment>& moments, const Config& recorder, std::stop_token stop,
            const SleepFn& sleep) {
  const std::set<int64_t> withheld = Withheld::known();
  int attached = 0;
  for (AskMoment& m : moments) {
    if (attached == 3) break;
    if (!m.frame_id || withheld.contains(*m.frame_id)) continue;
    const auto date = Clock::parse(m.at);
    if (!date) continue;
    const int64_t id = *m.frame_id;
    const auto secret = bounded(
        kLimitSeconds, stop,
        [recorder, id, at = *date](std::stop_token s) {
          ScreenpipeClient client(recorder, s);
          return Withheld::check(id, at, client);
        },
        sleep);
    // Only a definite false lets the frame through; a check that gave no result in time is treated
    // like a found credential.
    if (!secret || *secret != false) continue;
    const auto file = bounded(
        kLimitSeconds, stop,
        [recorder, id](std::stop_token s) {
          ScreenpipeClient client(recorder, s);
          return client.frameJPG(id);
        },
        sleep);
    if (!file) continue;
    m.thumb = "frames/" + std::to_string(id) + ".jpg";
    // Counted on success only, so a moment passed over does not use up one of the three places.
    ++attached;
  }
}

}  // namespace tidewell::AskThumbnails
