/*
 * Reads an evidence piece from a JSON object and writes it back under the same keys, so both
 * functions must change together; time, app and quote are required, while the frame, highlight and
 * thumbnail fields are optional.
 */
#include "day/evidence.h"
#include "common/json_io.h"

namespace tidewell {

Evidence Evidence::fromJson(const Json& j) {
  JsonIO::object(j, "evidence");
  Evidence e;
  e.frame_id = JsonIO::optional<int64_t>(j, "frame_id");
  e.t = JsonIO::required<std::string>(j, "t");
  e.app = JsonIO::required<std::string>(j, "app");
  e.quote = JsonIO::required<std::string>(j, "quote");
  e.hl = JsonIO::optional<std::vector<double>>(j, "hl");
  e.thumb = JsonIO::optional<std::string>(j, "thumb");
  return e;
}

Json Evidence::toJson() const {
  Json j = Json::object();
  JsonIO::put(j, "frame_id", frame_id);
  JsonIO::put(j, "t", t);
  JsonIO::put(j, "app", app);
  JsonIO::put(j, "quote", quote);
  JsonIO::put(j, "hl", hl);
  JsonIO::put(j, "thumb", thumb);
  return j;
}

}  // namespace tidewell
