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
#include <unordered_map>
#include <vector>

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
  bool isEmpty() const { return seen_.empty(); }

 private:
  void add(uint64_t hash, Date first, Date last);
  // The share of sampled windows of `squashed` seen in chat around `at`.
  std::optional<double> shareOfChat(std::string_view squashed, Date at) const;
  bool isChat(std::string_view squashed, Date at) const;
  static bool matches(const std::vector<Span>& spans, Date at);

  std::unordered_map<uint64_t, std::vector<Span>> seen_;
};

}  // namespace tidewell
