// Prompts: everything the detector and the launcher say to the model. Fixed texts
// with a few inserted values; the builders only join what they are given (no
// trimming, escaping or shortening). Captured text always travels inside a tagged
// block that the system text declares untrusted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "day/item_kind.h"

namespace tidewell::Prompts {

// System text of the detection call.
extern const std::string_view detectSystem;
// System text of the second reader.
extern const std::string_view verifySystem;
// System text of a Launch (drafting one item's deliverable).
extern const std::string_view launchSystem;

// How to read the "AI CHAT" segments of a timeline; one line.
const std::string& chatRules();
// How to read the "THREAD" (chat and mail) segments of a timeline; one line.
const std::string& threadRules();

// An item still open from an earlier pass, shown to the model as "o<n>".
struct Open {
  int64_t n = 0;
  std::string title;
  std::string say;
};

// One item for the second reader: its number, its sentence and its evidence pack.
struct Check {
  int64_t n = 0;
  std::string say;
  std::string pack;
};

// The detection prompt over a rendered timeline. `window` is the analysed stretch as
// shown to the model, `now` its end as "HH:mm". The thread rules come in only when
// the timeline has a thread segment; the earlier items only when there are some.
std::string detect(std::string_view timeline, std::string_view window, std::string_view now,
                   const std::vector<Open>& open);

// The second reader's prompt: one block per item, separated by an empty line.
std::string verify(const std::vector<Check>& items);

// The Launch prompt for one item: its title, step, the gathered context and the
// shape of deliverable its kind calls for.
std::string launch(ItemKind kind, std::string_view title, std::string_view step,
                   std::string_view context);

// The shape of deliverable asked for an item of this kind; one line.
std::string_view shape(ItemKind kind);

}  // namespace tidewell::Prompts
