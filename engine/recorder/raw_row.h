// RawRow: one captured recorder row after normalisation (screen text, an audio
// transcription or a UI event). Every text field is present; empty means no value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "day/clock.h"

namespace tidewell {

struct RawRow {
  enum class Kind { screen, audio, ui };
  static std::optional<Kind> kindFrom(std::string_view raw);
  static std::string_view rawValue(Kind kind);

  Kind kind = Kind::screen;
  Date date;
  std::string app;
  std::string window;
  std::string url;
  std::string text;
  std::optional<int64_t> frameID;
  std::string device;
  std::string eventType;
  std::string speaker;
  std::string textSource;

  // What the row holds in memory: the record and the bytes of its texts.
  size_t bytes() const;

  bool operator==(const RawRow&) const = default;
};

}  // namespace tidewell
