/*
 * Maps row kinds to and from their wire names and estimates a row's memory use.
 */
#include "recorder/raw_row.h"

namespace tidewell {

std::optional<RawRow::Kind> RawRow::kindFrom(std::string_view raw) {
  if (raw == "screen") return Kind::screen;
  if (raw == "audio") return Kind::audio;
  if (raw == "ui") return Kind::ui;
  return std::nullopt;
}

std::string_view RawRow::rawValue(Kind kind) {
  switch (kind) {
    case Kind::screen:
      return "screen";
    case Kind::audio:
      return "audio";
    case Kind::ui:
      return "ui";
  }
  // Reached only by a value outside the enumerators, since the switch returns for each of them.
  return "screen";
}

// Counts text sizes, not reserved capacity, so this is an estimate.
size_t RawRow::bytes() const {
  return sizeof(RawRow) + app.size() + window.size() + url.size() + text.size() + device.size() +
         eventType.size() + speaker.size() + textSource.size();
}

}  // namespace tidewell
