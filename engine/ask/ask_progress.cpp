/*
 * Builds the two interim steps a question reports, one with the first matches and one with the
 * answer text as it grows. Both copy a step given by the caller and overwrite only their own
 * fields. The streamed step relies on a reader and a throttle that the caller keeps from call to
 * call.
 */
#include "ask/ask_progress.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "ask/ask_question.h"
#include "common/text.h"
#include "day/paths.h"
#include "detector/withheld.h"

namespace tidewell {

bool Throttle::ready() {
  std::lock_guard guard(lock_);
  const Date t = now_();
  // A refused call leaves the stored time alone, so frequent callers still get through once the
  // interval has passed since the last success.
  if (last_ && Clock::seconds(t, *last_) < every_) return false;
  last_ = t;
  return true;
}

namespace AskProgress {

namespace {

std::vector<AskSource> topSources(const std::map<std::string, int64_t>& apps) {
  std::vector<AskSource> out;
  for (const auto& [app, n] : apps) out.push_back({app, n});
  // The map yields names in order and the stable sort keeps it among equal counts, so the cut to
  // six is repeatable.
  std::stable_sort(out.begin(), out.end(),
                   [](const AskSource& a, const AskSource& b) { return a.n > b.n; });
  if (out.size() > 6) out.resize(6);
  return out;
}

// The first term found in the quote, as the quote writes it.
std::string hitIn(const std::string& quote, const std::vector<std::string>& terms) {
  const auto chars = Text::characters(quote);
  for (const std::string& term : terms) {
    const auto at = AskHeuristics::findFolded(chars, term);
    if (!at) continue;
    std::string out;
    for (size_t i = at->first; i < at->second; ++i) out += chars[i];
    return out;
  }
  return "";
}

std::optional<std::string> cachedThumb(const AskMoment& m, const std::set<int64_t>& withheld) {
  if (!m.frame_id || withheld.contains(*m.frame_id)) return std::nullopt;
  const std::string name = std::to_string(*m.frame_id) + ".jpg";
  std::error_code ec;
  if (!std::filesystem::exists(Paths::frames() / name, ec)) return std::nullopt;
  return "frames/" + name;
}

}  // namespace

AskStep found(const AskStep& base, const std::vector<AskMoment>& moments, int64_t hits,
              const std::map<std::string, int64_t>& apps, const std::vector<std::string>& terms) {
  AskStep step = base;
  step.phase = "found";
  step.count = std::max(static_cast<int64_t>(moments.size()), hits);
  step.sources = topSources(apps);
  step.matches.clear();
  const std::set<int64_t> withheld = Withheld::known();
  for (size_t i = 0; i < moments.size() && i < 4; ++i) {
    const AskMoment& m = moments[i];
    AskMatch match{m.t, m.app, m.window, AskHeuristics::snippet(m.quote, terms, 90)};
    // Searched in the shortened snippet, not the full quote, so a hit is text the match really
    // shows.
    match.hit = hitIn(match.quote, terms);
    match.thumb = cachedThumb(m, withheld);
    step.matches.push_back(std::move(match));
  }
  return step;
}

std::optional<AskStep> streamed(const AskStep& reconstruct, const std::string& reply,
                                PartialAnswer& answer, const PIIMask& mask, Throttle& throttle) {
  const std::optional<std::string>& partial = answer.read(reply);
  // The throttle is asked last because a granted call uses up the interval; an empty answer must
  // not delay the first visible text.
  if (!partial || partial->empty() || !throttle.ready()) return std::nullopt;
  AskStep step = reconstruct;
  step.text = mask.restore(*partial);
  return step;
}

}  // namespace AskProgress
}  // namespace tidewell
