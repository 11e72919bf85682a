// ProposalChecks: the scripted checks of one proposal of the model, which build the
// item or say why it is refused, and the line rules the other checks share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json_fwd.h"
#include "day/item.h"
#include "day/timeline.h"

namespace tidewell::ProposalChecks {

// Why a proposal was refused; the pass lists its title, ": " and the reason.
struct Reject {
  std::string reason;
  bool operator==(const Reject&) const = default;
};
using Checked = std::variant<Item, Reject>;

// Tests one proposal of the model (a JSON object) against the pass's timeline and
// builds the item, or says why it is refused. Never throws, writes nothing.
Checked validate(const Json& proposal, const Timeline& timeline);
// Whether a line counts as the person's matter: any line outside an AI-assistant
// chat; inside one, only the person's own line that is not a question.
bool isTheirs(const Timeline::Segment& segment, const Timeline::Line& line);
// "duration claim in say" or "clock time in say" when `say` states a duration or a
// clock time the quotes do not contain (an all-day phrase never passes).
std::optional<std::string> measuredClaim(std::string_view say,
                                         const std::vector<std::string>& quotes);
// Whether an AI-assistant segment of the timeline holds the item's evidence.
bool chatLinked(const Item& item, const Timeline& timeline);

}  // namespace tidewell::ProposalChecks
