/*
 * Carries one launch of an item from the stored item to a saved draft. launch() records what was
 * read as steps, sends the prompt to the backend and waits for the answer, while the mirror
 * callback copies progress and partial text into the store. The local `steps` list is the master
 * copy: each stage changes it and then writes it whole into the item's run, with an "active" last
 * entry that is popped once its work is done. From the backend call on, a failure or stop ends in
 * one handler, which closes the run in the store before throwing on.
 */
#include "actions/launcher.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "actions/deliverable_files.h"
#include "common/bounds.h"
#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/text.h"
#include "day/context.h"
#include "day/context_store.h"
#include "day/item_run.h"
#include "detector/prompts.h"

namespace tidewell {

namespace {

constexpr size_t kNoteChars = 600;
constexpr size_t kQuoteChars = 220;
constexpr size_t kErrorChars = 300;
constexpr size_t kContextLines = 4;
constexpr int kDraftMaxTokens = 2000;
constexpr double kExpectedChars = 1800;
constexpr double kMirrorGap = 0.25;

// The backend's kind: the first non-empty piece of its name before a ":".
std::string viaOf(const std::string& name) {
  // "key:x" gives "key" and ":key" gives "key" too, because an empty piece is stepped over. A name
  // without any non-empty piece falls back to "cli".
  size_t from = 0;
  while (from <= name.size()) {
    auto to = std::min(name.find(':', from), name.size());
    if (to > from) return name.substr(from, to - from);
    from = to + 1;
  }
  return "cli";
}

std::string sentLabel(const std::string& via) {
  if (via == "proxy") return "Asked Claude through Tidewell";
  if (via == "key") return "Asked Claude with your API key";
  return "Asked Claude with Claude Code on this computer";
}

// Lines are summed over all segments, while each application is named once, in the order first
// seen.
std::string contextLabel(const std::vector<Timeline::Segment>& segments) {
  size_t lines = 0;
  std::vector<std::string> apps;
  for (const auto& s : segments) {
    lines += s.lines.size();
    if (std::find(apps.begin(), apps.end(), s.app) == apps.end()) apps.push_back(s.app);
  }
  return "Gathered " + std::to_string(lines) + " captured line" + (lines == 1 ? "" : "s") +
         " from " + Launcher::list(apps);
}

std::string contextDetail(const std::vector<Timeline::Segment>& segments) {
  std::string out;
  // The limit counts segments, each of which gives one line of application and window.
  for (size_t i = 0; i < segments.size() && i < kContextLines; ++i) {
    if (i > 0) out += '\n';
    out += segments[i].app + " · " + segments[i].window;
  }
  return out;
}

// When the streaming mirror last wrote; shared with the backend's thread.
struct MirrorClock {
  std::mutex lock;
  // Empty until the first write, so the first partial text is shown without waiting.
  std::optional<Date> last;
};

}  // namespace

// Counts the changes from blank to non-blank, so " a  b " is 2 words. It moves by whole code
// points, which keeps a surrogate pair from being read as two characters. Text written without
// spaces counts as one word.
size_t Launcher::wordCount(std::string_view text) {
  auto u = Text::toUnicode(text);
  size_t words = 0;
  bool inWord = false;
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    bool blank = u_isUWhiteSpace(u.char32At(i));
    if (!blank && !inWord) ++words;
    inWord = !blank;
  }
  return words;
}

Item Launcher::launch(const std::string& id, const std::optional<std::string>& extra,
                      const std::optional<std::string>& prompt, std::stop_token stop) {
  auto item = store_.item(id);
  if (!item) throw EngineError::notFound("item " + id);
  const auto start = now_();
  const auto via = viaOf(backend_.name());
  auto clock = [this] { return Clock::formatter("HH:mm:ss").string(now_()); };
  auto step = [&](std::string k, std::string label, std::optional<std::string> detail = {},
                  std::string state = "done") {
    return RunStep::make(std::move(k), std::move(label), std::move(detail), {}, {}, clock(),
                         std::move(state));
  };

  // A prompt equal to the stored one is a plain retry; without a stored prompt to compare with, it
  // counts as edited.
  const bool edited = prompt && (!item->run || !item->run->prompt || *prompt != *item->run->prompt);
  const auto evidence = evidenceOrder(*item);
  std::optional<std::string> note;
  // `extra` matters only when no prompt is given. The cut to kNoteChars is for the step shown;
  // extraBlock() below gets `extra` uncut.
  if (!prompt && extra) {
    auto trimmed = Text::prefix(Text::trim(*extra), kNoteChars);
    if (!trimmed.empty()) note = trimmed;
  }
  std::vector<RunStep> steps;
  steps.push_back(step("you",
                       edited   ? "Relaunched with your edited prompt"
                       : prompt ? "Retry · " + item->title
                                : "Launch · " + item->title,
                       note));
  auto reading = step("read", firstStep(*item), {}, "active");
  if (!evidence.empty()) {
    reading.frame_id = evidence.front().frame_id;
    reading.app = evidence.front().app;
  }
  steps.push_back(reading);

  // Stored before the context is gathered, so the item already shows a running launch with one
  // active step.
  store_.update(id, [&](Item& it) {
    Run run;
    run.progress = 0.02;
    run.left_min = static_cast<double>(it.est_min);
    run.started = Clock::formatter("HH:mm").string(start);
    run.steps = steps;
    run.via = via;
    ItemRun::start(it, run);
  });
  // Removes the placeholder from the local list only; the stored run shows it until the next
  // update replaces its steps.
  steps.pop_back();

  for (size_t i = 0; i < evidence.size() && i < kReadSteps; ++i) {
    const auto& e = evidence[i];
    auto read =
        step("read", "Read the " + e.t + " capture · " + e.app, Text::prefix(e.quote, kQuoteChars));
    read.frame_id = e.frame_id;
    read.app = e.app;
    steps.push_back(read);
  }
  if (evidence.empty()) steps.push_back(step("read", "Read what you wrote down for this task"));

  auto contextMarkdown = Context::markdown(*item, Context::capturedTimeline(*item), true, now_());
  auto segments = ContextStore::read(id);
  if (segments && !segments->empty())
    steps.push_back(step("context", contextLabel(*segments), contextDetail(*segments)));

  // A given prompt is sent exactly as it is, with neither the context nor `extra` added.
  const auto text = prompt ? *prompt
                           : Prompts::launch(item->kind, item->title, item->step, contextMarkdown) +
                                 extraBlock(extra);
  steps.push_back(step("sent", sentLabel(via), std::to_string(wordCount(text)) + " words"));
  steps.push_back(step("write", "Writing the draft…", {}, "active"));
  store_.update(id, [&](Item& it) {
    // The update works on the item as stored now, whose run may be gone since the first update, so
    // it is created again where needed.
    if (!it.run) it.run = Run{};
    it.run->steps = steps;
    it.run->prompt = Text::prefix(text, Run::kPromptChars);
    it.run->progress = 0.05;
  });

  // Shared so that copies of the callback use one clock. The callback also holds its own id, text
  // and stop token; only `this` must outlive it.
  auto mirrorClock = std::make_shared<MirrorClock>();
  auto mirror = [this, id, text, stop, mirrorClock](const std::string& sofar) {
    {
      // The lock covers just the decision to write. Setting `last` before releasing it claims the
      // slot, so of two calls within 0.25 s one writes, and the slower store update runs outside
      // the lock.
      std::lock_guard guard(mirrorClock->lock);
      auto at = now_();
      if (mirrorClock->last && Clock::seconds(at, *mirrorClock->last) <= kMirrorGap) return;
      if (stop.stop_requested()) return;
      mirrorClock->last = at;
    }
    // 900 characters give 0.05 + 0.9 * 0.5 = 0.5, which for an estimate of 10 minutes leaves 5.
    // From 1800 characters on it stays at 0.95, so a long draft does not look finished while it is
    // still being written.
    double p =
        std::min(0.95, 0.05 + 0.9 * static_cast<double>(Text::count(sofar)) / kExpectedChars);
    auto tail = withoutUngroundedAddresses(Text::suffix(sofar, Run::kTailChars), text);
    auto shown = withoutUngroundedAddresses(Text::prefix(sofar, Run::kTextChars), text);
    try {
      store_.update(id, [&](Item& it) {
        // A late partial text must not bring back a run that is gone, so unlike the other updates
        // this one creates none.
        if (!it.run) return;
        it.run->progress = std::round(p * 100) / 100;
        it.run->left_min = std::max(0.0, (1 - p) * static_cast<double>(it.est_min));
        it.run->tail = tail;
        it.run->text = shown;
      });
    } catch (const std::exception&) {
    }
  };

  try {
    auto answer = backend_.complete(std::string(Prompts::launchSystem), text,
                                    {kDraftMaxTokens, Bound::kModelCallSeconds}, mirror, stop);
    // A stop that comes in while the backend returns its answer is caught here, before any file is
    // written.
    Cancelled::check(stop);
    // Trimmed and filtered before the test for empty, so an answer with nothing left after both
    // counts as a failure and not as a draft.
    auto draft = withoutUngroundedAddresses(Text::trim(answer), text);
    if (draft.empty()) throw EngineError::llm("empty deliverable");
    auto path = save(draft, *item);
    log("shipped: " + std::to_string(Text::count(draft)) + " chars in " +
        std::to_string(static_cast<long long>(Clock::seconds(now_(), start))) + "s");
    // Popped only after save() has succeeded. If save() throws, the active step is still last and
    // the handler below removes it.
    steps.pop_back();
    steps.push_back(
        step("write", "Wrote the draft · " + std::to_string(wordCount(draft)) + " words"));
    steps.push_back(
        step("saved", "Saved in Documents › Tidewell · nothing was sent", path.string()));
    // The item is marked shipped after the file exists, so its record points to a written draft.
    // The record holds the draft without the trailer that save() adds to the file.
    return store_.update(id, [&](Item& it) {
      if (!it.run) it.run = Run{};
      ItemRun::ship(it, DeliverableFiles::record(draft, path), clock());
      it.run->left_min = 0;
      it.run->tail.reset();
      it.run->text = Text::prefix(draft, Run::kTextChars);
      it.run->steps = steps;
    });
  } catch (const std::exception& error) {
    // An error of any other type also counts as a stop once one was requested, since aborting the
    // call may surface as an ordinary backend error.
    const bool stopped = dynamic_cast<const Cancelled*>(&error) || stop.stop_requested();
    const std::string message = error.what();
    if (!steps.empty() && steps.back().state == "active") steps.pop_back();
    steps.push_back(
        stopped ? step("stopped", "Stopped. Nothing was saved.")
                : step("error", "Couldn’t write it", Text::prefix(message, kErrorChars), "error"));
    // A store failure here is swallowed so that the caller gets the error that ended the run.
    try {
      store_.update(id, [&](Item& it) {
        if (!it.run) it.run = Run{};
        ItemRun::endedEarly(it, stopped, message, clock());
        it.run->tail.reset();
        it.run->steps = steps;
      });
    } catch (const std::exception&) {
    }
    // Callers see Cancelled for each stop, whatever was thrown; other errors go on with their own
    // type.
    if (stopped) throw Cancelled();
    throw;
  }
}

std::filesystem::path Launcher::save(const std::string& markdown, const Item& item) const {
  // Reads the clock again, so a launch begun at 23:59 and finished after midnight is filed under
  // the new day.
  return DeliverableFiles::write(item.id, markdown + trailer(item), now_());
}

}  // namespace tidewell
