// Condenser: turns captured rows into a budgeted timeline. These are its text
// helpers, the engine's one form of window titles, hosts, line keys and candidate
// lines: pure, stateless and safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/regex.h"
#include "recorder/raw_row.h"

namespace tidewell {

class Condenser {
 public:
  // A window title trimmed of leading symbols, unread counters and a trailing
  // browser name, masked of personal data, at most 110 characters.
  static std::string cleanWindow(std::string_view title);
  // The host and decoded path of a URL, masked, at most 70 characters; empty when
  // the text is no URL with a host.
  static std::string host(std::string_view url);
  // The comparison key of a line: its letters and number characters, lower-cased,
  // at most 48 of them.
  static std::string key(std::string_view line);
  // Captured screen text cut into candidate lines, in text order.
  static std::vector<std::string> splitLines(std::string_view text);
  // How much a line looks like readable prose: 0 for the empty text, near 5 for a
  // long line of words.
  static double score(std::string_view line);
  // Where an over-long line is cut: bullets, sentence ends before a capital or an
  // opening quote, runs of three or more white-space characters.
  static const Regex& pieceSplit();

  // --- Captured text as prompt data, and audio transcripts ---

  // Captured text made safe to place in a prompt: each line break becomes one space
  // and the prompt's own wrapper tags lose their angle brackets ("<task>" becomes
  // "‹task›").
  static std::string asData(std::string_view text);
  // Transcript rows fitted into a character budget: the opening, the closing and
  // evenly spread blocks of the middle, rows with almost no words left out. Rows
  // keep their order; a non-empty list never samples to an empty one.
  static std::vector<RawRow> sampleAudio(const std::vector<RawRow>& rows, int64_t budget);
  // The word measure of one transcript text: its space-separated pieces, or a
  // sixth of its characters when that is more.
  static int64_t audioWords(std::string_view text);

  // The masked author names of one condensing run, each masked once.
  class SafeNames {
   public:
    const std::string& operator()(const std::string& name);

   private:
    std::unordered_map<std::string, std::string> masked_;
  };
};

}  // namespace tidewell
