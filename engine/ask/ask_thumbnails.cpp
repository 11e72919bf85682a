#include "ask/ask_thumbnails.h"

#include <set>

#include "ask/bounded.h"
#include "detector/withheld.h"
#include "recorder/screenpipe_client.h"

namespace tidewell::AskThumbnails {

void attach(std::vector<AskMoment>& moments, const Config& recorder, std::stop_token stop,
            double limit) {
  const std::set<int64_t> withheld = Withheld::known();
  int attached = 0;
  for (AskMoment& m : moments) {
    if (attached == 3) break;
    if (!m.frame_id || withheld.contains(*m.frame_id)) continue;
    const auto date = Clock::parse(m.at);
    if (!date) continue;
    const int64_t id = *m.frame_id;
    const auto secret = bounded(limit, stop, [recorder, id, at = *date](std::stop_token s) {
      ScreenpipeClient client(recorder, s);
      return Withheld::check(id, at, client);
    });
    if (!secret || *secret != false) continue;
    const auto file = bounded(limit, stop, [recorder, id](std::stop_token s) {
      ScreenpipeClient client(recorder, s);
      return client.frameJPG(id);
    });
    if (!file) continue;
    m.thumb = "frames/" + std::to_string(id) + ".jpg";
    ++attached;
  }
}

}  // namespace tidewell::AskThumbnails
