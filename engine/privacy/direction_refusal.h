// Citing and direction refusals: what the condensed timeline knows about who wrote
// the lines an item quotes, and the reason to refuse an e-mail, message or other
// item that rests on the person's own words or on a message already answered.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "day/item_kind.h"
#include "day/timeline.h"

namespace tidewell::MessageDirection {

// One quote located in the timeline.
struct Cited {
  Timeline::Segment segment;        // where the quote was found, with all its lines
  std::string quote;                // as the model gave it
  bool you = false;                 // one of the matching lines is the person's
  std::optional<std::string> from;  // else the author of the first line that has one
  bool answered = false;            // else: every line with an author was answered
  bool operator==(const Cited&) const = default;
};

inline constexpr std::string_view writtenByYou =
    "unsupported: direction, the quoted message was written by you";
inline constexpr std::string_view alreadyReplied =
    "unsupported: direction, you already replied to it";
inline constexpr std::string_view nothingShowsWho =
    "unsupported: direction, nothing shows who wrote it";

// Sums up what the lines of `segment` in which `quote` was found say about their
// author.
Cited cite(std::string_view quote, const Timeline::Segment& segment,
           const std::vector<Timeline::Line>& lines);

// One of the three refusal texts, or nothing when direction gives no reason to
// refuse. `modelFrom` is the author the model named, when it named one.
std::optional<std::string> refusal(ItemKind kind, const std::vector<Cited>& cited,
                                   const std::optional<std::string>& modelFrom);

}  // namespace tidewell::MessageDirection
