/*
 * Decides whether an item drawn from quoted messages is refused, and with which reason. cite first
 * condenses the lines behind a quote into who wrote it and whether it was answered; refusal then
 * weighs the cited quotes together. Authors from segments with reliable labels settle the matter
 * first, and weaker signs count only when there are none.
 */
#include "privacy/direction_refusal.h"

#include <algorithm>

#include "common/regex.h"
#include "common/text.h"
#include "privacy/message_direction.h"

namespace tidewell::MessageDirection {
namespace {

bool isTrue(const std::optional<bool>& flag) { return flag.value_or(false); }

// A quote that asks something: a request or a question, not a commitment.
bool isAsk(const std::string& quote) {
  static const Regex request(
      R"(^\s*(?:(?:can|could|would) you\b|please (?:send|share|let|confirm|review|check|reply|answer|tell)\b|(?:peux|pouvez|pourrais|pourriez|voudrais|voudriez)[- ]|s['’]il (?:te|vous) pla[iî]t\b|est[- ]ce que\b))",
      Regex::kCaseInsensitive);
  static const Regex commitment(
      R"(^\s*(?:je |j['’]|i['’]ll\b|i will\b|i['’]m going\b|i can\b|let me\b|on va\b|nous allons\b|we['’]ll\b|we will\b))",
      Regex::kCaseInsensitive);
  static const Regex url(R"(https?://\S+|www\.\S+)", Regex::kCaseInsensitive);
  if (commitment.contains(quote)) return false;
  if (request.contains(quote)) return true;
  // Addresses are blanked out first, since a query string's question mark asks nothing.
  return url.replaceAll(quote, " ").find('?') != std::string::npos;
}

bool isSelfWord(const std::optional<std::string>& from) {
  static const std::vector<std::string> words = {"me",       "myself",     "you",  "user",
                                                 "the user", "the person", "self", "moi"};
  if (!from) return false;
  const std::string name = Text::lower(Text::trimSpaces(*from));
  return std::find(words.begin(), words.end(), name) != words.end();
}

size_t labelCount(const Timeline::Segment& s) { return s.labels ? s.labels->size() : 0; }

// Whether the authors of a segment can be relied on.
bool isFirm(const Timeline::Segment& s) {
  // Outside a chat thread authors are taken as reliable. In a chat that needs an own label, no
  // labels at all, or a single label without the peer typing.
  return s.thread != std::string(chat) || isTrue(s.ownLabel) || labelCount(s) == 0 ||
         (labelCount(s) == 1 && !isTrue(s.peerTyping));
}

bool showsDoubt(const Timeline::Segment& s) {
  bool ownLine = std::any_of(s.lines.begin(), s.lines.end(),
                             [](const Timeline::Line& l) { return isTrue(l.you); });
  return isTrue(s.peerTyping) || ownLine || (labelCount(s) >= 2 && !isTrue(s.ownLabel));
}

template <class Pred>
bool all(const std::vector<const Cited*>& list, Pred pred) {
  return std::all_of(list.begin(), list.end(), [&](const Cited* c) { return pred(*c); });
}

template <class Pred>
bool any(const std::vector<const Cited*>& list, Pred pred) {
  return std::any_of(list.begin(), list.end(), [&](const Cited* c) { return pred(*c); });
}

}  // namespace

Cited cite(std::string_view quote, const Timeline::Segment& segment,
           const std::vector<Timeline::Line>& lines) {
  Cited out{segment, std::string(quote)};
  out.you = std::any_of(lines.begin(), lines.end(),
                        [](const Timeline::Line& l) { return isTrue(l.you); });
  // One line by the person makes the whole quote theirs; `from` and `answered` are then left
  // unset.
  if (out.you) return out;
  bool any = false;
  bool allAnswered = true;
  for (const auto& l : lines) {
    if (!l.from) continue;
    if (!any) out.from = l.from;
    any = true;
    allAnswered = allAnswered && isTrue(l.answered);
  }
  // The quote counts as answered only if every line with an author is, and there is at least one;
  // `from` is the first such author.
  out.answered = any && allAnswered;
  return out;
}

// An empty result means the item is not refused. Quotes from segments without a thread are
// ignored, and the order of the tests decides which reason wins.
std::optional<std::string> refusal(ItemKind kind, const std::vector<Cited>& cited,
                                   const std::optional<std::string>& modelFrom) {
  if (kind != ItemKind::email && kind != ItemKind::message && kind != ItemKind::other) {
    return std::nullopt;
  }
  std::vector<const Cited*> thread;
  for (const auto& c : cited) {
    if (c.segment.thread) thread.push_back(&c);
  }
  if (thread.empty()) return std::nullopt;
  const auto ask = [](const Cited& c) { return isAsk(c.quote); };
  const bool ownAsk = any(thread, [&](const Cited& c) { return c.you && ask(c); });
  std::vector<const Cited*> firm;
  for (const Cited* c : thread) {
    if (c->from && isFirm(c->segment)) firm.push_back(c);
  }
  if (!firm.empty()) {
    if (ownAsk && !any(firm, ask)) return std::string(writtenByYou);
    if (all(firm, [](const Cited& c) { return c.answered; }) &&
        all(thread, [&](const Cited& c) { return !c.you || ask(c); })) {
      return std::string(alreadyReplied);
    }
    return std::nullopt;
  }
  // The model's own claim about the author is consulted only once no firm author exists, and it
  // needs an ask to count.
  if (isSelfWord(modelFrom) && any(thread, ask)) return std::string(writtenByYou);
  if (all(thread, [](const Cited& c) { return c.you; })) {
    return ownAsk ? std::optional<std::string>(writtenByYou) : std::nullopt;
  }
  std::vector<const Cited*> chats;
  for (const Cited* c : thread) {
    if (c->segment.thread == std::string(chat)) chats.push_back(c);
  }
  if (ownAsk) return chats.empty() ? std::nullopt : std::optional<std::string>(writtenByYou);
  if (any(chats, [](const Cited& c) { return showsDoubt(c.segment); })) {
    return std::string(nothingShowsWho);
  }
  return std::nullopt;
}

}  // namespace tidewell::MessageDirection
