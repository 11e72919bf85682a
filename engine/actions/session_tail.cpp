/*
 * Turns the transcript of a Claude Code session into the steps, answer and progress of an item's
 * run. begin() opens the run, locate() finds the transcript, and read() takes it in pieces and
 * gives each event to handle(), which updates the steps in memory and marks them dirty. flush()
 * copies that state into the item, and at the end of a turn also saves the last answer; finish()
 * closes the follow for good. After begin(), item changes pass through write(), which drops them
 * once the tail is cancelled or the run carries another session id.
 */
#include "actions/session_tail.h"

#include <cmath>
#include <utility>

#include "actions/deliverable_files.h"
#include "actions/launcher.h"
#include "common/bounds.h"
#include "common/files.h"
#include "common/secrets.h"
#include "common/text.h"
#include "day/item_run.h"
#include "day/today_store.h"
#include "llm/stream_events.h"

namespace tidewell {

namespace {

constexpr size_t kMaxSteps = 80;
// The first two steps, "you" and "sent", survive when add() drops old ones.
constexpr size_t kKeptOpening = 2;

// A missing key or a value that is no boolean counts as false; the type check comes first because
// get<bool>() would throw on another type.
bool flag(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The pointer leads into `object`, so it is valid only as long as that event is.
const Json* objectAt(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_object() ? &*it : nullptr;
}

std::string withoutBold(std::string line) {
  // The search resumes where the marks were erased, so "**Done** now" becomes "Done now" in one
  // pass.
  for (auto at = line.find("**"); at != std::string::npos; at = line.find("**", at))
    line.erase(at, 2);
  return line;
}

}  // namespace

std::string SessionTail::clock() const { return Clock::formatter("HH:mm:ss").string(now_()); }

// Label and detail are both masked here, so callers may pass raw text from the session.
RunStep SessionTail::step(std::string k, std::string label, std::optional<std::string> detail,
                          std::string state) const {
  if (detail) detail = Secrets::mask(*detail);
  return RunStep::make(std::move(k), Secrets::mask(label), std::move(detail), {}, {}, clock(),
                       std::move(state));
}

void SessionTail::begin() {
  auto item = store_.item(id_);
  auto title = item ? item->title : "";
  steps_ = {step("you", "Open in Claude Code · " + title, {}, "done"),
            step("sent",
                 "Started Claude Code in " + terminal_ + " · " +
                     std::filesystem::path(folder_).filename().string(),
                 std::to_string(Launcher::wordCount(prompt_)) + " words", "done"),
            step("wait", "Waiting for Claude Code to start…", {}, "active")};
  try {
    store_.update(id_, [&](Item& it) {
      // A tail replaced meanwhile leaves the item to the one that replaced it.
      if (cancelled_) return;
      Run run;
      run.progress = 0.03;
      run.started = Clock::formatter("HH:mm").string(now_());
      // write() compares this id later. Until it is stored, the tail's other item changes have no
      // effect.
      run.session_id = session_;
      run.steps = steps_;
      run.prompt = Text::prefix(prompt_, Run::kPromptChars);
      run.via = "claude-code";
      run.terminal = TerminalRun::make(terminal_, session_, folder_);
      ItemRun::start(it, run);
    });
  } catch (const std::exception& e) {
    hooks_.log(std::string("the run was not opened: ") + e.what());
  }
}

void SessionTail::write(const std::function<void(Item&)>& body) {
  try {
    store_.update(id_, [&](Item& it) {
      // Checked inside the update, against the item as it is being changed, not a copy read
      // earlier. It also means `body` may use it.run without testing it.
      if (!cancelled_ && it.run && it.run->session_id == session_) body(it);
    });
  } catch (const std::exception& e) {
    hooks_.log(std::string("the item was not written: ") + e.what());
  }
}

bool SessionTail::locate(const std::optional<std::string>& configDir) {
  // Once found, the path is kept and the folders are not searched again.
  if (file_) return true;
  file_ = findTranscript(session_, folder_, configDir);
  if (!file_) return false;
  write([&](Item& it) {
    if (it.run->terminal) it.run->terminal->transcript = file_->string();
  });
  return true;
}

// A tick reads one event's worth at most, so a transcript of any size is read in
// pieces; a line longer than any event (none StreamEvents would take) is dropped as it
// comes, up to its line feed. Lines are handled where they lie and leave the buffer
// together once the piece is read, so a read costs what it reads, however short its
// lines; a stop or an end asked meanwhile ends it before the next line.
void SessionTail::read() {
  if (!file_) return;
  // One byte above the limit leaves room for the line feed of a line of exactly the greatest
  // length.
  const std::optional<std::string> gained =
      Files::part(*file_, offset_, Bound::kModelLineBytes + 1);
  if (!gained || gained->empty()) return;
  offset_ += gained->size();
  lastGrowth_ = now_();
  lines_.append(*gained);
  // interrupted() is asked before next(), so no further line is taken once a stop or an end was
  // requested.
  for (std::optional<std::string_view> line; !interrupted() && (line = lines_.next());) {
    // After an overlong line was dropped, the first line to come out is only its remainder.
    // exchange() skips that one and clears the flag, so the line after it is handled normally.
    if (std::exchange(overlong_, false)) continue;
    if (const std::optional<Json> event = StreamEvents::object(*line)) handle(*event);
  }
  lines_.forget();
  // What is pending has no line feed yet. Beyond the limit it cannot become an event, so it is
  // discarded to keep the buffer bounded, and the flag marks the rest of the line for skipping.
  if (lines_.pending().size() > Bound::kModelLineBytes && !interrupted()) {
    lines_.clear();
    overlong_ = true;
  }
}

bool SessionTail::interrupted() const { return stopWanted_ || cancelled_; }

void SessionTail::handle(const Json& event) {
  if (flag(event, "isSidechain")) return;
  auto type = JsonIO::stringOr(event, "type");
  const Json* message = objectAt(event, "message");
  if (type == "user") {
    if (flag(event, "isMeta") || !message) return;
    handleUser(*message);
  } else if (type == "assistant") {
    // An assistant event without a message still counts as activity: the empty object lets it drop
    // the waiting step and reopen the turn.
    handleAssistant(message ? *message : Json::object());
  } else if (type == "system" && JsonIO::stringOr(event, "subtype") == "turn_duration") {
    // A turn can end here or through the "end_turn" reason in handleAssistant(); whichever comes
    // second finds the turn closed and changes nothing.
    endTurn();
  }
}

void SessionTail::handleUser(const Json& message) {
  auto content = message.find("content");
  if (content == message.end()) return;
  if (content->is_string()) {
    auto prompt = content->get<std::string>();
    // The first text prompt is taken as the task the session was started with, so it replaces the
    // waiting step by a "think" step. Later ones show as the user's own words, except those that
    // begin with "<".
    if (!seenFirstPrompt_) {
      seenFirstPrompt_ = true;
      dropWaiting();
      add(step("think", "Claude Code is reading the task…", {}, "active"));
    } else if (!prompt.starts_with("<")) {
      reopen();
      add(step("you", "You, in " + terminal_, clean(prompt, 600), "done"));
    }
    return;
  }
  if (!content->is_array()) return;
  for (const auto& block : *content) {
    if (!block.is_object() || JsonIO::stringOr(block, "type") != "tool_result") continue;
    auto ref = block.find("tool_use_id");
    if (ref == block.end() || !ref->is_string()) continue;
    // Looks from the newest step back for the call this result answers. A call that add() has
    // already dropped finds no match, and its result is ignored.
    for (auto s = steps_.rbegin(); s != steps_.rend(); ++s) {
      if (s->ref != ref->get<std::string>()) continue;
      s->state = flag(block, "is_error") ? "error" : "done";
      auto out = block.find("content");
      s->out = clean(resultText(out == block.end() ? nullptr : &*out), 500);
      dirty_ = true;
      break;
    }
  }
}

void SessionTail::handleAssistant(const Json& message) {
  dropWaiting();
  reopen();
  for (auto s = steps_.rbegin(); s != steps_.rend(); ++s) {
    if (s->k == "think" && s->state == "active") {
      // std::next(s).base() is the forward iterator to the very element `s` names; s.base() would
      // be the one after it. The erase invalidates the iterators, hence the break.
      steps_.erase(std::next(s).base());
      dirty_ = true;
      break;
    }
  }
  auto content = message.find("content");
  if (content != message.end() && content->is_array()) {
    for (const auto& block : *content) {
      if (!block.is_object()) continue;
      auto type = JsonIO::stringOr(block, "type");
      if (type == "text") {
        // Masked as a whole before the first line is taken, so no cut can leave part of a secret
        // unrecognised.
        auto said = Secrets::mask(Text::trim(JsonIO::stringOr(block, "text")));
        if (said.empty()) continue;
        // Each text block replaces the one before, so the last one of the turn is what gets saved
        // as the answer.
        lastText_ = said;
        auto firstLine = said.substr(0, said.find('\n'));
        std::optional<std::string> detail;
        if (Text::count(said) > Text::count(firstLine)) detail = cut(said, 3000);
        add(step("say", cut(withoutBold(firstLine), 160), detail, "done"));
      } else if (type == "tool_use") {
        ++tools_;
        auto name = JsonIO::stringOr(block, "name", "Tool");
        const Json* input = objectAt(block, "input");
        auto [label, detail] = describe(name, input ? *input : Json::object());
        auto call = step("tool", label, detail, "active");
        call.app = name;
        // handleUser() finds this step again by its ref when the tool's result arrives.
        if (auto id = block.find("id"); id != block.end() && id->is_string())
          call.ref = JsonIO::stringOr(block, "id");
        add(call);
      }
    }
  }
  if (JsonIO::stringOr(message, "stop_reason") == "end_turn") endTurn();
}

void SessionTail::add(RunStep next) {
  steps_.push_back(std::move(next));
  if (steps_.size() > kMaxSteps) {
    // Steps come one at a time, so with 81 of them one is dropped: the third, just behind the kept
    // opening.
    auto drop = steps_.size() - kMaxSteps;
    steps_.erase(steps_.begin() + kKeptOpening, steps_.begin() + kKeptOpening + drop);
  }
  dirty_ = true;
}

void SessionTail::dropWaiting() {
  auto wait =
      std::find_if(steps_.begin(), steps_.end(), [](const RunStep& s) { return s.k == "wait"; });
  if (wait == steps_.end()) return;
  steps_.erase(wait);
  dirty_ = true;
}

// Undoes endTurn() when the session goes on: it removes the newest "idle" step and resumes the run
// in the item at once, without waiting for the next flush. During an open turn it does nothing.
void SessionTail::reopen() {
  if (turnOpen_) return;
  turnOpen_ = true;
  for (auto s = steps_.rbegin(); s != steps_.rend(); ++s) {
    if (s->k == "idle") {
      steps_.erase(std::next(s).base());
      break;
    }
  }
  dirty_ = true;
  write([&](Item& it) {
    ItemRun::resume(it);
    it.run->steps = steps_;
  });
}

void SessionTail::endTurn() {
  if (!turnOpen_) return;
  turnOpen_ = false;
  // A tool call whose result never came would otherwise stay active after the turn is over.
  for (auto& s : steps_)
    if (s.state == "active") s.state = "done";
  add(step("idle", "Claude Code is waiting for you in " + terminal_, {}, "done"));
  flush(true);
}

std::optional<Deliverable> SessionTail::saveAnswer() {
  auto item = store_.item(id_);
  // Checked before the file is written, so a tail whose run was replaced does not write its answer
  // for the item.
  if (!item || !item->run || item->run->session_id != session_) return std::nullopt;
  auto path = save(lastText_, *item);
  if (!path) return std::nullopt;
  return DeliverableFiles::record(lastText_, *path);
}

void SessionTail::flush(bool final) {
  dirty_ = false;
  auto shown = Text::prefix(lastText_, Run::kTextChars);
  // Progress climbs with the number of tool calls and flattens towards 0.9: none gives 0.08, ten
  // give about 0.6. Only the end of the run sets it to 1.
  double p = std::min(0.08 + 0.82 * (1 - std::exp(-static_cast<double>(tools_) / 10)), 0.9);
  std::optional<Deliverable> deliverable;
  // Saved ahead of the item update, so the file exists before the item refers to it.
  if (final && !lastText_.empty()) deliverable = saveAnswer();
  auto ended = clock();
  write([&](Item& it) {
    it.run->steps = steps_;
    it.run->text = shown.empty() ? std::nullopt : std::optional(shown);
    it.run->tail =
        shown.empty() ? std::nullopt : std::optional(Text::suffix(shown, Run::kTailChars));
    if (!final) {
      it.run->progress = std::round(p * 100) / 100;
    } else if (deliverable) {
      ItemRun::ship(it, deliverable, ended);
    } else {
      // With no answer, or one that could not be saved, the run still ends, but the item is handed
      // back instead of shipped.
      it.run->progress = 1;
      it.run->ended = ended;
      ItemRun::handBack(it);
    }
  });
}

void SessionTail::finish(RunStep last, const std::string& status) {
  std::erase_if(steps_, [](const RunStep& s) { return s.k == "wait" || s.k == "think"; });
  for (auto& s : steps_)
    if (s.state == "active") s.state = "done";
  steps_.push_back(last);
  std::optional<Deliverable> deliverable;
  if (status == "shipped") deliverable = saveAnswer();
  auto ended = clock();
  write([&](Item& it) {
    it.run->steps = steps_;
    if (status == "shipped") {
      ItemRun::ship(it, deliverable, ended);
    } else {
      // Every status but "shipped" counts as an early end. The kind of the last step tells a stop
      // from other causes, and its detail, or else its label, serves as the reason.
      ItemRun::endedEarly(it, last.k == "stopped", last.detail.value_or(last.label), ended);
    }
  });
  // Must follow the write above, because write() does nothing once the tail is cancelled.
  cancel();
  remove();
}

std::optional<std::filesystem::path> SessionTail::save(const std::string& answer,
                                                       const Item& item) const {
  try {
    return DeliverableFiles::write(item.id,
                                   answer + "\n\n---\n_Tidewell · Claude Code's last answer · " +
                                       item.title + " · nothing was sent._\n",
                                   now_());
  } catch (const std::exception& e) {
    // A failed save is logged and reported as nothing, so the caller can still close the turn or
    // the follow.
    hooks_.log(std::string("the last answer was not saved: ") + e.what());
    return std::nullopt;
  }
}

}  // namespace tidewell
