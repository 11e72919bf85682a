// AskPrompts: both sides of the model calls of a question: the planner's and the
// answer's fixed system prompts, the planner's user text and the reading of its
// reply into a plan, the numbered MOMENTS block of the answer call (e-mail addresses
// and phone numbers masked by PIIMask), the live preview of a streaming answer, and
// the reading of the final reply into an answer whose citations and actions are
// checked against what was captured.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ask/ask_records.h"
#include "day/clock.h"

namespace tidewell {

// Replaces the e-mail addresses and phone numbers of captured text by numbered
// placeholders ("[EMAIL_1]", "[PHONE_2]") for one question, and puts the values
// back into what the model writes. A value met again keeps its placeholder.
class PIIMask {
 public:
  // Credentials masked, then addresses and phone numbers replaced.
  std::string mask(std::string_view text);
  // Every placeholder of this mask replaced by its value.
  std::string restore(std::string_view text) const;
  // Placeholder to value.
  const std::map<std::string, std::string>& values() const { return map_; }

 private:
  std::string pass(std::string_view text, bool email);

  std::map<std::string, std::string> map_;
  std::map<std::string, std::string> back_;
};

// The live preview of an answer while its reply streams in: the text of its
// "answer" member so far (AskPrompts::partialAnswer), read from a reply that only
// grows. Each call reads only what arrived since the one before, so a reply that
// comes in a million pieces costs what it would in one. The preview stops growing at
// Bound::kAnswerPreviewBytes.
class PartialAnswer {
 public:
  // The answer so far; nothing while its member has not begun. `reply` begins with
  // every reply given before.
  const std::optional<std::string>& read(std::string_view reply);
  // The bytes of the replies looked at so far, over all calls.
  size_t looked() const { return looked_; }

 private:
  bool findStart(std::string_view reply);
  bool checkKey(std::string_view reply);
  void walk(std::string_view reply);

  size_t from_ = 0;            // where the next "answer" key is looked for
  std::optional<size_t> key_;  // the key being checked, whose match may still come
  bool colon_ = false;         // its ":" has come
  size_t at_ = 0;              // the next byte to read after the key, then of the answer
  bool escape_ = false;        // a "\" came last
  bool ended_ = false;         // the answer's closing quote, or the preview's end, came
  std::optional<std::string> answer_;
  size_t looked_ = 0;
};

namespace AskPrompts {

// The system prompt of the planning call.
const std::string& planner();
// The system prompt of the answer call.
const std::string& answer();

// The planning call's user text.
std::string planUser(std::string_view question, Date now);
// The planner's reply as a plan, part by part falling back to `fallback`; the
// period is held within the last 30 days up to `now`. Never fails.
AskPlan parsePlan(const std::string& reply, const AskPlan& fallback, Date now);
// The MOMENTS block (and the SUMMARY OF THE PERIOD when there is one), with
// captured text masked by `mask` in the order written.
std::string pack(const std::vector<AskMoment>& moments, const std::string& summary, PIIMask& mask);
// The answer text received so far: the text after the first match of
// "answer"\s*:\s*" up to its closing quote, "\n", "\t" and "\r" as spaces, other
// escapes as the character escaped ("\u" as nothing); nothing while its member has
// not begun. At most Bound::kAnswerPreviewBytes.
std::optional<std::string> partialAnswer(std::string_view reply);
// The comparison form of an address: lower-cased, without scheme, "www." and
// trailing "/".
std::string normURL(std::string_view url);
// The final reply as an answer: citations of packed moments (at most 4) and at most
// 3 actions resting on captured addresses and texts. Throws EngineError::badOutput
// (or the JSON extraction's error) when the reply holds no answer.
AskAnswer parse(const std::string& reply, const std::string& question, const std::string& lang,
                const std::vector<AskMoment>& moments, const std::vector<std::string>& extraURLs,
                const PIIMask& mask);

}  // namespace AskPrompts
}  // namespace tidewell
