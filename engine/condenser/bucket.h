// Bucket: the rows of one captured place (app and window) inside one condense
// call: their times, frames and time on screen, the place's privacy verdict, its
// candidate lines and what the chat reading learned of its authors.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/id_map.h"
#include "condenser/condenser_text.h"
#include "day/clock.h"
#include "privacy/message_direction.h"
#include "privacy/privacy.h"

namespace tidewell {

// Candidate lines keyed by their text, kept in the order they were first seen, so
// every walk over them is the same for the same rows. Texts and keys are numbers in
// the condense run's tables, which hold each once for all places.
class LineTable {
 public:
  struct Entry {
    uint32_t line;   // the text
    uint32_t key;    // Condenser::key of the text
    uint32_t chars;  // characters of the text
    Condenser::LineInfo info;
  };

  // The line with this text, or null.
  Condenser::LineInfo* find(uint32_t line);
  // Adds a line not yet in the table, with its key and length in characters.
  Condenser::LineInfo& add(uint32_t line, uint32_t key, uint32_t chars, Condenser::LineInfo info);

  std::deque<Entry>& entries() { return entries_; }
  const std::deque<Entry>& entries() const { return entries_; }

 private:
  std::deque<Entry> entries_;  // a deque: entries never move, so pointers stay valid
  IdMap index_;                // text → place in entries_
};

struct Bucket {
  std::string app;
  uint32_t appNo = 0;  // the app's number in the condense run
  std::string window;  // cleaned title of the first row; "" for a secret place
  std::string url;     // host and path of the first open row with a url
  std::vector<Date> times;
  std::vector<int64_t> frames;
  double dwell = 0;          // seconds on screen
  Privacy::Verdict verdict;  // of the row that created the bucket
  LineTable lines;
  int64_t nFrames = 0;  // rows whose text was read
  bool assistant = false;
  std::optional<std::string> thread;  // "chat" or "mail"
  bool peerTyping = false;
  bool ownLabel = false;
  std::set<std::string> authors;  // masked labels of authors other than the person
  MessageDirection::Names peer;   // partner tokens from the last thread row's title
};

}  // namespace tidewell
