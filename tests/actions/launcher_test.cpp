/*
 * Runs the launcher on a one-item day with a scripted model and a clock the tests control. Each
 * launch reads the item from the store, builds or takes over a prompt, asks the model, and writes
 * its progress back as a list of steps. The tests compare the returned or stored item, the steps
 * and the file on disk, for drafts that succeed, come back empty or are stopped. Changes to the
 * fixture's item reach the launcher only after writeDay().
 */
#include "actions/launcher.h"

#include <gtest/gtest.h>

#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/text.h"
#include "day/context_store.h"
#include "fakes/scripted_llm.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::ScopedEnv;
using testkit::TempDir;
using testkit::TempSupport;

// A backend that runs a test's function in place of a model.
class FnBackend : public LLMBackend {
 public:
  using Fn = std::function<std::string(const OnText&)>;
  FnBackend(std::string name, Fn fn) : name_(std::move(name)), fn_(std::move(fn)) {}
  std::string name() const override { return name_; }
  // The stop token is ignored: a test's function decides by itself when to throw Cancelled.
  std::string complete(const std::string&, const std::string&, const Budget&, const OnText& onText,
                       std::stop_token) const override {
    return fn_(onText);
  }

 private:
  std::string name_;
  Fn fn_;
};

Evidence mailEvidence(int64_t frame, std::string t, std::string quote) {
  Evidence e;
  e.frame_id = frame;
  e.t = std::move(t);
  e.app = "Mail";
  e.quote = std::move(quote);
  return e;
}

// Members are built in order: the time zone is set before `now` is computed, and the folder exists
// before the variable naming it. The clock reads `now` through the fixture, so a test moves time
// by changing it, even in the middle of a launch.
struct LauncherTest : ::testing::Test {
  TempSupport support;
  const std::filesystem::path day = support / "today.json";
  TodayStore store{day};
  TempDir out;
  ScopedEnv deliverables{"TIDEWELL_DELIVERABLES_DIR", out.path().string()};
  ScopedEnv zone{"TZ", "UTC"};
  Date now = *Clock::local("2026-03-04", "10:00");
  NowFn clock = [this] { return now; };

  Item item;

  void SetUp() override {
    item.id = "i1";
    item.status = "unfinished";
    item.who = "me";
    item.kind = ItemKind::email;
    // The address in the title matters: a draft may repeat it, while one the item does not know is
    // masked.
    item.title = "Reply to lea@example.com about the offer";
    item.step = "Answer the two questions";
    item.where = "Mail";
    item.span = {"09:10", "09:40"};
    item.est_min = 20;
    writeDay();
  }

  // Replaces the whole stored day with the fixture's item, which also undoes what an earlier
  // launch stored.
  void writeDay() {
    TodayFile f = TodayFile::empty("ok", std::nullopt, {}, std::nullopt, now);
    f.items = {item};
    store.save(f);
  }

  // Goes back to the store, so it shows what was persisted and not what a launch returned. The
  // item must exist.
  Item stored() { return *store.item(item.id); }

  static std::vector<std::string> kinds(const Item& it) {
    std::vector<std::string> out;
    for (const auto& s : *it.run->steps) out.push_back(s.k + ":" + s.state);
    return out;
  }
};

TEST_F(LauncherTest, AMissingItemIsNotFoundAndNothingIsWritten) {
  fakes::ScriptedLLM llm;
  auto before = testkit::readFile(day);
  Launcher launcher(llm, store, clock);
  try {
    launcher.launch("nope");
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e, EngineError::notFound("item nope"));
  }
  // Comparing the file's text shows that the failed launch did not rewrite the day, not even with
  // equal content.
  EXPECT_EQ(testkit::readFile(day), before);
  EXPECT_EQ(llm.calls().size(), 0u);
}

TEST_F(LauncherTest, ADraftIsSavedRecordedAndShownStepByStep) {
  // Five captures, of which the run shows three, latest first. Frames 5 and 3 share 09:30 and the
  // one listed later comes first, then 09:20 follows; 09:10 and 09:05 are left out.
  item.evidence = {mailEvidence(1, "09:10", "a"), mailEvidence(2, "09:20", "b"),
                   mailEvidence(3, "09:30", "c"), mailEvidence(4, "09:05", "d"),
                   mailEvidence(5, "09:30", std::string(300, 'q'))};
  writeDay();
  Timeline::Segment seg;
  seg.app = "Mail";
  seg.window = "Inbox";
  seg.lines = {{"f1", "09:10", "hello", {}, {}, {}}, {"f2", "09:11", "there", {}, {}, {}}};
  Timeline::Segment other = seg;
  other.app = "Slack";
  other.window = "general";
  other.lines.pop_back();
  // Stored under the item's id before the launch, which is what gives the run its "context" step.
  // The two segments hold 2 and 1 lines, the 3 named in the label.
  ContextStore::save({seg, other}, item.id);

  fakes::ScriptedLLM llm("proxy:claude");
  llm.reply(
      "  Dear Lea (LEA@example.com), cc boss@corp.io\n\n## Email\nSubject: Offer\n\nYes.  \n");
  std::vector<std::string> logged;
  Launcher launcher(llm, store, clock);
  launcher.log = [&](const std::string& line) { logged.push_back(line); };
  auto result = launcher.launch(item.id, std::string("  be brief \n"));

  ASSERT_EQ(llm.calls().size(), 1u);
  const auto call = llm.calls()[0];
  EXPECT_EQ(call.maxTokens, 2000);
  EXPECT_TRUE(call.streamed);
  // The person's note is trimmed and placed at the very end of the prompt.
  EXPECT_TRUE(call.prompt.ends_with("\n\n## Added by the person just now (follow it)\nbe brief"));

  std::string draft = "Dear Lea (LEA@example.com), cc [email?]\n\n## Email\nSubject: Offer\n\nYes.";
  EXPECT_EQ(result, stored());
  EXPECT_EQ(result.status, "shipped");
  EXPECT_EQ(result.who, "agent");
  auto path = out.path() / "2026-03-04/i1.md";
  ASSERT_TRUE(result.deliverable);
  EXPECT_EQ(*result.deliverable, (Deliverable{"markdown", path.string(), draft, draft}));
  // The trailer goes only into the file; the stored record and the run's text hold the bare draft.
  EXPECT_EQ(testkit::readFile(path), draft + Launcher::trailer(item));

  const auto& run = *result.run;
  EXPECT_EQ(run.via, "proxy");
  EXPECT_EQ(run.progress, 1.0);
  EXPECT_EQ(run.left_min, 0.0);
  EXPECT_EQ(run.started, "10:00");
  EXPECT_EQ(run.ended, "10:00:00");
  EXPECT_EQ(run.text, draft);
  EXPECT_EQ(run.prompt, call.prompt);
  // The tail serves only while text streams in, so a finished run has none.
  EXPECT_FALSE(run.tail);
  EXPECT_EQ(kinds(result),
            (std::vector<std::string>{"you:done", "read:done", "read:done", "read:done",
                                      "context:done", "sent:done", "write:done", "saved:done"}));
  const auto& steps = *run.steps;
  EXPECT_EQ(steps[0].label, "Launch · " + item.title);
  EXPECT_EQ(steps[0].detail, "be brief");
  EXPECT_EQ(steps[1].label, "Read the 09:30 capture · Mail");
  // The quote of 300 characters is cut to 220 for display.
  EXPECT_EQ(steps[1].detail, std::string(220, 'q'));
  EXPECT_EQ(steps[1].frame_id, 5);
  EXPECT_EQ(steps[2].frame_id, 3);
  EXPECT_EQ(steps[3].label, "Read the 09:20 capture · Mail");
  EXPECT_EQ(steps[4].label, "Gathered 3 captured lines from Mail and Slack");
  EXPECT_EQ(steps[4].detail, "Mail · Inbox\nSlack · general");
  EXPECT_EQ(steps[5].label, "Asked Claude through Tidewell");
  EXPECT_EQ(steps[5].detail, std::to_string(Launcher::wordCount(call.prompt)) + " words");
  // Words are counted between blanks, so "##" and "[email?]" each count, which makes ten.
  EXPECT_EQ(steps[6].label, "Wrote the draft · 10 words");
  EXPECT_EQ(steps[7].label, "Saved in Documents › Tidewell · nothing was sent");
  EXPECT_EQ(steps[7].detail, path.string());
  EXPECT_EQ(steps[7].t, "10:00:00");
  // The clock stands still during this launch, hence 0 seconds.
  EXPECT_EQ(logged, (std::vector<std::string>{"shipped: " + std::to_string(Text::count(draft)) +
                                              " chars in 0s"}));
}

TEST_F(LauncherTest, RetriesAndEditedPromptsAreSentUnchanged) {
  struct Case {
    std::optional<std::string> stored;
    std::string given;
    std::string label;
  };
  // A given prompt equal to the stored one is a retry; a different one, or none stored, counts as
  // edited.
  for (const auto& c : {Case{"the stored prompt", "the stored prompt", "Retry · " + item.title},
                        Case{std::nullopt, "my prompt", "Relaunched with your edited prompt"},
                        Case{"old", "new", "Relaunched with your edited prompt"}}) {
    SCOPED_TRACE(c.given);
    // Qualified because the test base class has a member function called Run, which would be found
    // first here.
    item.run = tidewell::Run{};
    item.run->prompt = c.stored;
    writeDay();
    fakes::ScriptedLLM llm("key:m");
    llm.reply("done");
    Launcher launcher(llm, store, clock);
    auto result = launcher.launch(item.id, std::string("a note"), c.given);
    // A given prompt goes out as it is, so the note passed along is neither added to it nor shown
    // in the first step.
    EXPECT_EQ(llm.calls()[0].prompt, c.given);
    EXPECT_EQ((*result.run->steps)[0].label, c.label);
    EXPECT_FALSE((*result.run->steps)[0].detail);
    EXPECT_EQ((*result.run->steps)[1].label, "Read what you wrote down for this task");
    EXPECT_EQ((*result.run->steps)[2].label, "Asked Claude with your API key");
    EXPECT_EQ(result.run->via, "key");
  }
}

TEST_F(LauncherTest, TheSentStepNamesTheRoute) {
  for (const auto& [backend, label] : std::vector<std::pair<std::string, std::string>>{
           {"proxy:m", "Asked Claude through Tidewell"},
           {"key:m", "Asked Claude with your API key"},
           {"cli:m", "Asked Claude with Claude Code on this computer"},
           {"", "Asked Claude with Claude Code on this computer"}}) {
    SCOPED_TRACE(backend);
    // The previous round left the item shipped, so the day is written afresh before each launch.
    writeDay();
    fakes::ScriptedLLM llm(backend);
    llm.reply("done");
    const auto result = Launcher(llm, store, clock).launch(item.id);
    const auto& steps = *result.run->steps;
    const auto sent =
        std::find_if(steps.begin(), steps.end(), [](const auto& s) { return s.k == "sent"; });
    // Must stop the test here, since the next line reads through the iterator.
    ASSERT_NE(sent, steps.end());
    EXPECT_EQ(sent->label, label);
  }
}

TEST_F(LauncherTest, AnEmptyAnswerFailsWithoutAFile) {
  fakes::ScriptedLLM llm("");
  llm.reply(" \n\t ");
  Launcher launcher(llm, store, clock);
  EXPECT_THROW(launcher.launch(item.id, std::string(" \n ")), EngineError);
  auto it = stored();
  // The item goes back to its state before the launch, while the run stays with its error so that
  // the failure can be shown.
  EXPECT_EQ(it.status, "unfinished");
  EXPECT_EQ(it.who, "me");
  EXPECT_EQ(it.run->error, "empty deliverable");
  EXPECT_EQ(it.run->via, "cli");
  EXPECT_FALSE((*it.run->steps)[0].detail);
  EXPECT_EQ(kinds(it),
            (std::vector<std::string>{"you:done", "read:done", "sent:done", "error:error"}));
  EXPECT_EQ(it.run->steps->back().label, "Couldn’t write it");
  EXPECT_EQ(it.run->steps->back().detail, "empty deliverable");
  EXPECT_FALSE(it.deliverable);
  // The answer is checked before anything is saved, so not even the day folder was made.
  EXPECT_FALSE(std::filesystem::exists(out.path() / "2026-03-04"));
}

TEST_F(LauncherTest, StreamingMirrorsProgressAndAStopLeavesNothingActive) {
  std::vector<tidewell::Run> seen;
  std::stop_source stopper;
  FnBackend backend("cli:m", [&](const LLMBackend::OnText& onText) -> std::string {
    onText(std::string(900, 'x'));
    // Reading the store inside the callback shows that progress is written while the model is
    // still answering.
    seen.push_back(*stored().run);
    onText(std::string(950, 'y'));  // within 0.25 s of the last write: skipped
    seen.push_back(*stored().run);
    // Moves the clock past the quarter second between writes, so the next text is stored.
    now += std::chrono::seconds(1);
    onText(std::string(2000, 'z'));
    seen.push_back(*stored().run);
    stopper.request_stop();
    throw Cancelled();
  });
  Launcher launcher(backend, store, clock);
  EXPECT_THROW(launcher.launch(item.id, std::nullopt, std::nullopt, stopper.get_token()),
               Cancelled);

  ASSERT_EQ(seen.size(), 3u);
  // 900 characters count as half done, which leaves 10 of the estimated 20 minutes. The tail keeps
  // the last 600 characters.
  EXPECT_EQ(seen[0].progress, 0.5);
  EXPECT_EQ(seen[0].left_min, 10.0);
  EXPECT_EQ(seen[0].tail, std::string(600, 'x'));
  // Still the first text, because the second arrived while the clock stood still.
  EXPECT_EQ(seen[1].text, std::string(900, 'x'));
  // Progress stops at 0.95 while text streams, however long it gets; 1.0 belongs to a finished
  // run. Each callback brings the whole text so far, so it replaces the earlier one instead of
  // being appended.
  EXPECT_EQ(seen[2].progress, 0.95);
  EXPECT_EQ(seen[2].text, std::string(2000, 'z'));

  auto it = stored();
  EXPECT_EQ(it.status, "unfinished");
  // A stop is recorded apart from an error: the run is marked stopped, its last progress stays,
  // and the tail is cleared. Cancelled still reaches the caller.
  EXPECT_EQ(it.run->stopped, true);
  EXPECT_FALSE(it.run->error);
  EXPECT_FALSE(it.run->tail);
  EXPECT_EQ(it.run->progress, 0.95);
  EXPECT_EQ(it.run->ended, "10:00:01");
  EXPECT_EQ(kinds(it),
            (std::vector<std::string>{"you:done", "read:done", "sent:done", "stopped:done"}));
  EXPECT_EQ(it.run->steps->back().label, "Stopped. Nothing was saved.");
}

}  // namespace
}  // namespace tidewell
