// Recorder rows for condense tests, built from the fake recorder's item shapes and
// normalised the way the recorder client normalises them.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "condenser/condenser_text.h"
#include "condenser/meetings.h"
#include "fakes/fake_recorder.h"
#include "recorder/screenpipe_client.h"

namespace tidewell::testrows {

// A fixed morning, 2026-03-02 09:00:00 UTC, plus `seconds`.
inline Date at(double seconds) {
  return *Clock::parse("2026-03-02T09:00:00Z") +
         std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
}

inline RawRow normalized(const Json& item) { return *ScreenpipeClient::normalize(item); }

inline RawRow screen(double t, std::string app, std::string window, std::string text,
                     std::optional<int64_t> frame, std::optional<std::string> url = std::nullopt,
                     std::string source = "ocr") {
  return normalized(fakes::OcrItem{at(t), std::move(app), std::move(window), std::move(text), frame,
                                   std::move(url), std::move(source)}
                        .item());
}

inline RawRow focus(double t, std::string app, std::string window) {
  return normalized(
      fakes::InputItem{at(t), "window_focus", std::move(app), std::move(window), std::nullopt}
          .item());
}

inline RawRow typed(double t, std::string app, std::string text) {
  return normalized(fakes::InputItem{at(t), "text", std::move(app), "", std::move(text)}.item());
}

inline RawRow audio(double t, std::string text, std::string device = "Input") {
  return normalized(fakes::AudioItem{at(t), std::move(text), std::move(device)}.item());
}

// Settings that keep every place with some time on screen and know no one.
inline Condenser open() {
  Condenser c;
  c.minSegmentSeconds = 0;
  return c;
}

inline Timeline condense(const Condenser& c, const std::vector<RawRow>& rows) {
  return c.condense(rows, at(0), at(3 * 3600), {});
}

// The segment of the app and window, or null.
inline const Timeline::Segment* find(const Timeline& t, const std::string& app,
                                     const std::string& window = "\x01any") {
  for (const auto& s : t.segments) {
    if (s.app == app && (window == "\x01any" || s.window == window)) return &s;
  }
  return nullptr;
}

inline std::vector<std::string> texts(const Timeline::Segment& s) {
  std::vector<std::string> out;
  for (const auto& l : s.lines) out.push_back(l.text);
  return out;
}

}  // namespace tidewell::testrows
