// Condenser: turns captured rows into a budgeted timeline. These are its text
// helpers, the engine's one form of window titles, hosts, line keys and candidate
// lines: pure, stateless and safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/regex.h"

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

  // The masked author names of one condensing run, each masked once.
  class SafeNames {
   public:
    const std::string& operator()(const std::string& name);

   private:
    std::unordered_map<std::string, std::string> masked_;
  };
};

}  // namespace tidewell
