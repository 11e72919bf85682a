// ChatEcho: learns which text was on screen inside AI-assistant chats, and when,
// from one analysis window's rows, then flags captured lines elsewhere that echo
// it around a given time. It keeps no text: only sampled 64-bit rolling hashes of
// 12-byte windows of the squashed text, each with the spans it was seen in. Built
// once per condensing pass, then only read (safe from several threads).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/id_map.h"
#include "day/clock.h"
#include "recorder/raw_row.h"

namespace tidewell {

class ChatEcho {
 public:
  // One sighting of a hash, from `first` to `last`.
  struct Span {
    Date first;
    Date last;
    bool operator==(const Span&) const = default;
  };

  // Learns from the rows of an analysis window, in time order.
  explicit ChatEcho(const std::vector<RawRow>& rows);

  // One flag per line: true when the line echoes chat text seen around `at`.
  std::vector<bool> flags(const std::vector<std::string>& lines, Date at) const;
  bool isEmpty() const { return seen_.size() == 0; }
  // What the table holds, in bytes: its slots and its histories of sightings.
  size_t heldBytes() const;

 private:
  // The sightings of the hashes that share them, in the order they were opened.
  struct History {
    std::vector<Span> spans;
    uint32_t users = 0;  // hashes with this history; none when it is free
  };
  struct Group;

  void add(const Group& group);
  // The history after a sighting from `first` to `last` of the hashes of `from`.
  uint32_t sighted(uint32_t from, Date first, Date last);
  uint32_t newHistory(std::vector<Span> spans);
  // The share of sampled windows of `squashed` seen in chat around `at`.
  std::optional<double> shareOfChat(std::string_view squashed, Date at) const;
  bool isChat(std::string_view squashed, Date at) const;
  static bool matches(const std::vector<Span>& spans, Date at);

  // Each hash with the id of its history: the hashes of a text seen again and again
  // share one, so a sighting costs a span once per text, not once per hash.
  IdMap seen_;
  std::vector<History> histories_;  // by id; 0 is no history
  std::vector<uint32_t> free_;      // ids of histories no hash has any more
};

}  // namespace tidewell
