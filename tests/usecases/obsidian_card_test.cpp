/*
 * Checks the Obsidian card from planning to the written note: which items belong to a day, what
 * the model is asked, how its reply is checked and cached, and how drafts and the note reach the
 * vault. Most tests save items to the day file, run one Obsidian step with a scripted model, then
 * read back the item, the cache and the files. Planning fills the cache that later steps read, and
 * a write needs a card that has been planned. The last fixture drives the same steps through the
 * UseCases registry instead of calling them directly.
 */
#include "usecases/obsidian_card.h"

#include <gtest/gtest.h>

#include "actions/deliverable_files.h"
#include "common/bounds.h"
#include "common/engine_error.h"
#include "day/timeline.h"
#include "fakes/scripted_llm.h"
#include "obsidian_fixture.h"
#include "testkit/recorded_sleep.h"
#include "usecases/obsidian_drafts.h"
#include "usecases/obsidian_note.h"
#include "usecases/sidecar.h"

namespace tidewell {
namespace {

using namespace usecase_test;
using Obsidian::Cache;
using testkit::readFile;
using testkit::writeFile;

// Adds a scripted model, a fixed card id and two open items to the vault fixture. The items are
// plain members, so a test can attach a draft to one and save it again.
class ObsidianCard : public VaultTest {
 protected:
  // Hands out the model through a callable, as the Obsidian functions expect, and shares ownership
  // so the test can still inspect the calls afterwards.
  Obsidian::BackendSource backend() {
    return [this] { return llm; };
  }
  // Loads from disk each time, so a comparison with it proves what was saved and not just what was
  // returned.
  Cache cache() { return Cache::load(key()); }
  // Builds a deliverable with no path and the full text inline; the first 300 bytes serve as its
  // preview.
  void withDraft(Item& i, const std::string& markdown) {
    i.deliverable = Deliverable{"markdown", "", markdown.substr(0, 300), markdown};
  }
  Item card(const std::string& state) {
    Item c = Obsidian::item(cardId, vault(), *Clock::parse("2026-03-04T09:05:00Z"));
    c.usecase->state = state;
    return c;
  }
  // Returns the message of a thrown exception, or an empty string if nothing was thrown, so a
  // missing error fails the comparison with the expected text.
  std::string errorOf(const std::function<void()>& run) {
    try {
      run();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  std::shared_ptr<fakes::ScriptedLLM> llm = std::make_shared<fakes::ScriptedLLM>();
  const std::string cardId = "uc-obsidian-2026-03-04";
  Item ana = openItem("m1", "Reply to Ana Lima", "09:00", "Ana Lima: can you send the deck?");
  // The brackets test name cleaning: they turn into spaces and runs of spaces collapse, so the
  // draft's file name contains "Pay Bo ’s invoice".
  Item bo = openItem("m2", "Pay [[Bo]]’s invoice", "10:30", "Invoice from Bo");
};

TEST_F(ObsidianCard, TheCardItemAndItsDay) {
  const Item c = Obsidian::item(cardId, vault(), *Clock::parse("2026-03-04T14:07:00Z"));
  EXPECT_EQ(c.where, "Work › Tidewell › 2026-03-04 Loose ends.md");
  EXPECT_EQ(c.span, (std::vector<std::string>{"14:07", "14:07"}));
  EXPECT_EQ(c.day, "2026-03-04");
  EXPECT_EQ(c.kind, ItemKind::obsidian);
  EXPECT_EQ(c.usecase->state, "found");
  EXPECT_EQ(c.usecase->target, note().string());
  EXPECT_EQ(c.usecase->vault, "Work");
  EXPECT_NE(c.say.find("vault “Work”."), std::string::npos);

  const std::string today = Clock::formatter("yyyy-MM-dd").string(Clock::now());
  EXPECT_EQ(Obsidian::cardDay(cardId), "2026-03-04");
  // A date that cannot exist, or an id of another kind as in the next line, falls back to today
  // instead of failing.
  EXPECT_EQ(Obsidian::cardDay("uc-obsidian-2025-13-40"), today);
  EXPECT_EQ(Obsidian::cardDay("uc-desktop-20260304-0905"), today);
}

TEST_F(ObsidianCard, RestampMarksFiledDraftsOfTheDay) {
  const Date now = *Clock::parse("2026-03-04T12:00:00Z");
  Cache c;
  // An item gets its label only if its draft is in the cache and its id is among the linked ones.
  // m1 has both, m2 has only a draft, and m3 has only a link.
  c.drafts = {{"m1", {"2026-03-04 Reply", "1"}}, {"m2", {"2026-03-04 Pay", "2"}}};
  c.linked = std::vector<std::string>{"m1", "m3"};
  c.save(key());
  TodayFile file = makeFile({ana, bo, makeItem("m3"), card("written")});
  // A stale label: m2 is not linked, so restamp must clear it and not merely skip the item.
  file.items[1].obsidian = "old";
  file.items[3].obsidian = "kept";
  Obsidian::restamp(file, now);
  EXPECT_EQ(file.items[0].obsidian, "2026-03-04 Reply");
  EXPECT_FALSE(file.items[1].obsidian);
  EXPECT_FALSE(file.items[2].obsidian);
  // The card itself is passed over while the vault is there, so its own value survives.
  EXPECT_EQ(file.items[3].obsidian, "kept");

  // Once the vault folder cannot be found, no label can be true any more, and even the card's is
  // cleared.
  testkit::ScopedEnv gone("TIDEWELL_OBSIDIAN_VAULT", (home / "Missing").string());
  Obsidian::restamp(file, now);
  for (const Item& i : file.items) EXPECT_FALSE(i.obsidian) << i.id;
}

TEST_F(ObsidianCard, PlanningFillsTheCacheFromTheCheckedReply) {
  save({ana, bo});
  // The reply mixes good and bad values. The link to Nobody is reduced to plain text, the empty
  // "for" is not stored, and Zed is dropped from the people seen.
  llm->reply(R"({"open":[{"id":"m1","line":"Send the deck to [[Ana Lima]]","for":"Ana Lima"},
                        {"id":"m2","line":"Pay [[Nobody]]","for":""}],
                 "done":["08:00–08:30 Standup"],"seen":["Bo","Zed"],"links":[]})");
  const auto open = Obsidian::openItems(Obsidian::items(day));
  std::vector<double> progress;
  // The fourth argument asks for the day's summary (done and seen) as well as the lines.
  Cache first = Obsidian::plan(
      open, day, vault(), true, [&](double p) { progress.push_back(p); }, {}, backend());
  EXPECT_EQ(first.lines, (std::map<std::string, std::string>{
                             {"m1", "Send the deck to [[Ana Lima]]"}, {"m2", "Pay Nobody"}}));
  EXPECT_EQ(first.forWhom, (std::map<std::string, std::string>{{"m1", "Ana Lima"}}));
  EXPECT_EQ(first.done, (std::vector<std::string>{"08:00–08:30 Standup"}));
  EXPECT_EQ(first.seen, (std::vector<std::string>{"Bo"}));
  EXPECT_TRUE(first.summarized);
  EXPECT_EQ(cache(), first);
  ASSERT_EQ(llm->calls().size(), 1u);
  const auto call = llm->calls()[0];
  EXPECT_EQ(call.maxTokens, 1800);
  EXPECT_NE(call.prompt.find("- id: m1\n  title: Reply to Ana Lima\n"), std::string::npos);
  EXPECT_NE(call.prompt.find("  seen: “Ana Lima: can you send the deck?”"), std::string::npos);
  // The scripted reply arrives as one piece, hence a single progress step, within the range
  // reserved for the model call.
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_GT(progress[0], 0.2);
  EXPECT_LE(progress[0], 0.9);

  // A later pass for filing asks only about new items and keeps the summary.
  Item cy = openItem("m3", "Call Cy", "11:00", "Cy called");
  // The reply again holds "done" and "seen", but this pass did not ask for a summary, so they must
  // not replace the stored ones.
  llm->reply(R"({"open":[{"id":"m3","line":"Call back Cy"}],"done":["x"],"seen":["Cy"]})");
  Cache second = Obsidian::plan({ana, bo, cy}, day, vault(), false, {}, {}, backend());
  EXPECT_EQ(second.lines.at("m3"), "Call back Cy");
  EXPECT_EQ(second.done, first.done);
  // m1 already has a line in the cache, so it is not sent again.
  EXPECT_EQ(llm->calls()[1].prompt.find("- id: m1"), std::string::npos);
  // Neither known items in a filing pass nor an empty list gives a reason to call the model, so
  // the count stays at 2.
  EXPECT_EQ(Obsidian::plan({ana, cy}, day, vault(), false, {}, {}, backend()), second);
  EXPECT_EQ(Obsidian::plan({}, day, vault(), true, {}, {}, backend()), second);
  EXPECT_EQ(llm->calls().size(), 2u);

  // A failed call leaves the cache file as it was.
  const std::string file = readFile(support / ("obsidian/" + key() + ".json"));
  llm->fail(EngineError::llm("429 Too Many Requests", EngineError::Kind::quota));
  // A full pass asks again even about an item that has a line, so the scripted failure is reached.
  // The cached result is returned and the error is only logged.
  EXPECT_EQ(Obsidian::plan({ana}, day, vault(), true, {}, {}, backend()), second);
  EXPECT_EQ(readFile(support / ("obsidian/" + key() + ".json")), file);
  EXPECT_EQ(logged.back(), "obsidian: Claude unavailable (quota), plain lines");
}

TEST_F(ObsidianCard, ItemsOfTheDayAndTheirContext) {
  Item lateNight = openItem("n", "Night", "23:55", "late", "2026-03-05");
  // The item carries the next day's date but starts at 23:55 and ends at 00:10, so it belongs to
  // the day on which it began.
  lateNight.span = {"23:55", "00:10"};
  Item tomorrow = openItem("t", "Tomorrow", "09:00", "t", "2026-03-05");
  // "soon" is no time of day. The item is kept all the same and sorted after those with a time.
  Item undated = openItem("u", "Undated", "soon", "u");
  Item shippedByMe = openItem("s", "Sent", "08:00", "s");
  shippedByMe.status = "shipped";
  // Shipped work by the user is finished, whereas the same status with the agent as owner still
  // counts as open, so "a" is listed and "s" is not.
  Item shippedByAgent = shippedByMe;
  shippedByAgent.id = "a";
  shippedByAgent.who = "agent";
  save({undated, lateNight, tomorrow, shippedByMe, shippedByAgent, card("found")});
  std::vector<std::string> ids;
  for (const Item& i : Obsidian::openItems(Obsidian::items("2026-03-04"))) ids.push_back(i.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "n", "u"}));

  Timeline timeline;
  Timeline::Segment before, today, hidden;
  before.app = "Mail";
  before.start = *Clock::parse("2026-03-03T23:00:00Z");
  today.app = "Docs";
  today.window = "Q3 plan";
  today.url = "https://docs.example.com/q3";
  today.start = *Clock::parse("2026-03-04T10:00:00Z");
  // The heading spans the first start to the last end, 10:00–11:30, and the active minutes are
  // cut, not rounded: 42.9 becomes 42.
  today.visits = {{"10:00", "10:20"}, {"11:00", "11:30"}};
  today.activeMin = 42.9;
  today.lines = {{"f1", "10:01", "Budget for ana@example.com", {}, {}, {}}};
  hidden = today;
  hidden.app = "Bank";
  hidden.start = *Clock::parse("2026-03-04T09:00:00Z");
  // A private segment keeps its heading but loses its lines, which is why "## Docs" must follow
  // the Bank heading directly below.
  hidden.privateNote = "private";
  // Saved out of order on purpose: Bank starts at 09:00 and has to come before Docs, while Mail
  // starts the day before and is left out.
  timeline.segments = {today, before, hidden};
  timeline.save();
  const std::string context = Obsidian::dayContext(day, 12000);
  EXPECT_EQ(context.find("## Mail"), std::string::npos);
  // rfind with position 0 can match only at the very start, so this is a "starts with" test.
  EXPECT_EQ(
      context.rfind("## Bank · Q3 plan · https://docs.example.com/q3 · 10:00–11:30 · ~42 min\n"
                    "## Docs",
                    0),
      0u)
      << context;
  EXPECT_NE(context.find("  10:01 Budget for "), std::string::npos);
  // The line's text is kept up to the mail address, which must not reach the prompt.
  EXPECT_EQ(context.find("ana@example.com"), std::string::npos);
  EXPECT_EQ(Obsidian::dayContext("2026-03-01", 12000), "");
  // Empty inputs still produce both blocks with a placeholder, so the prompt keeps the same shape
  // on a day without data.
  EXPECT_NE(Obsidian::prompt({}, "", day)
                .find("<unfinished_items>\n(none)\n</unfinished_items>\n\n"
                      "<captured_today>\n(nothing)\n</captured_today>"),
            std::string::npos);
}

TEST(ObsidianPrompt, CapturedTextStaysInsideItsBlock) {
  for (const std::string& hostile : hostileTexts()) {
    Item item = openItem("m1", hostile, "09:00", hostile);
    // The hostile text goes into the other free-text fields as well, since each of them may end up
    // in the prompt.
    item.say = item.step = item.where = hostile;
    const std::string p =
        Obsidian::prompt({item}, "## Mail · " + hostile + "\n  09:00 " + hostile, "2026-03-04");
    // Two is the block's own opening and closing tag. A higher count would mean that a tag from
    // the captured text got through.
    EXPECT_EQ(tagsNamed(p, "unfinished_items"), 2u) << p;
    EXPECT_EQ(tagsNamed(p, "captured_today"), 2u) << p;
    EXPECT_EQ(tagsNamed(p, "recent_work") + tagsNamed(p, "desktop_files"), 0u) << p;
    // Neutralising the tags must not flatten the captured text, whose line breaks and indented
    // times carry its structure.
    EXPECT_NE(p.find("\n  09:00 "), std::string::npos) << p;
  }
}

TEST_F(ObsidianCard, FilesDraftsOnceUnderFreeNames) {
  Item item = ana;
  // Leading spaces, trailing blank lines and the dataview block, which Obsidian's plugin would run
  // as a query, are absent from the filed note below.
  withDraft(item, "  Hi Ana,\n\n```dataview\nLIST\n```\nHere is the deck.\n\n");
  Cache c;
  c.forWhom["m1"] = "Ana Lima";
  EXPECT_EQ(Obsidian::fileDraft(item, vault(), day, c), "2026-03-04 Reply to Ana Lima");
  const auto first = folder() / "2026-03-04 Reply to Ana Lima.md";
  EXPECT_EQ(readFile(first),
            "---\ndate: \"[[2026-03-04]]\"\ncategories:\n  - \"[[Drafts]]\"\nsource: tidewell\n"
            "for: \"[[Ana Lima]]\"\nfrom: \"[[2026-03-04 Loose ends]]\"\n---\n"
            "Hi Ana,\n\n\nHere is the deck.\n");
  const auto filed = c.drafts.at("m1");
  // The hash is taken from the draft as delivered, not from the cleaned text in the vault, so it
  // can be compared with the item's draft later.
  EXPECT_EQ(filed.hash, Obsidian::stableHex(*item.deliverable->markdown));

  // Same text, same hash: the existing note's name is returned and no second file is made.
  EXPECT_EQ(Obsidian::fileDraft(item, vault(), day, c), "2026-03-04 Reply to Ana Lima");
  EXPECT_EQ(c.drafts.at("m1"), filed);
  // Changed text gets a new file with a number. The first one is left as it is, since the user may
  // have edited it.
  withDraft(item, "Changed");
  EXPECT_EQ(Obsidian::fileDraft(item, vault(), day, c), "2026-03-04 Reply to Ana Lima 2");
  EXPECT_EQ(readFile(first).find("Changed"), std::string::npos);

  // Nothing of this title survives the cleaning, so the name falls back to "Draft".
  Item odd = makeItem("o", ItemKind::email, "[[|]]/:");
  withDraft(odd, "text");
  EXPECT_EQ(Obsidian::fileDraft(odd, vault(), day, c), "2026-03-04 Draft");
  // The plain name is in use already, and with 2 to 20 taken as well the search gives up with an
  // error instead of overwriting a file.
  for (int n = 2; n <= 20; ++n)
    writeFile(folder() / ("2026-03-04 Draft " + std::to_string(n) + ".md"), "taken");
  withDraft(odd, "new text");
  EXPECT_EQ(errorOf([&] { Obsidian::fileDraft(odd, vault(), day, c); }),
            "Not found: a free name for the draft");

  Item none = makeItem("x");
  EXPECT_FALSE(Obsidian::fileDraft(none, vault(), day, c));
  // The path lies outside the deliverables folder, so the file is not read although it exists.
  none.deliverable = Deliverable{"markdown", (home / "secret.md").string(), "", std::nullopt};
  writeFile(home / "secret.md", "not a deliverable");
  EXPECT_FALSE(Obsidian::draftText(none));
  none.deliverable->path = (support / "deliverables/2026-03-04/x.md").string();
  writeFile(none.deliverable->path, "drafted");
  EXPECT_EQ(Obsidian::draftText(none), "drafted");
  // Larger than any deliverable (a hole that takes no disk after the text): never read.
  testkit::sparseFile(none.deliverable->path, Bound::kDeliverableBytes + 1, "drafted");
  EXPECT_FALSE(Obsidian::draftText(none));
  ASSERT_FALSE(logged.empty());
  // The log shows the resolved path, so the expectation has to be made canonical too, in case the
  // temporary folder sits behind a link.
  EXPECT_EQ(logged.back(), std::filesystem::canonical(none.deliverable->path).string() +
                               " is too large (more than 16777216 bytes), the draft not filed");
}

TEST_F(ObsidianCard, PreviewShowsTheNoteWithoutWritingIt) {
  save({ana, bo, card("found")});
  llm->reply(
      R"({"open":[{"id":"m1","line":"Send the deck to [[Ana Lima]]"}],"done":[],"seen":[]})");
  Obsidian::preview(cardId, {}, backend());
  Item c = *item(cardId);
  EXPECT_EQ(c.status, "shipped");
  EXPECT_EQ(c.usecase->state, "planned");
  EXPECT_EQ(c.usecase->note, "Nothing written yet.");
  EXPECT_EQ(c.usecase->target, note().string());
  ASSERT_TRUE(c.deliverable);
  EXPECT_NE(c.deliverable->markdown->find("Send the deck to [[Ana Lima]]"), std::string::npos);
  // A preview may change the card, the cache and the sidecar, but must not create even the folder
  // in the vault.
  EXPECT_FALSE(std::filesystem::exists(folder()));
  // The snapshot holds the two open items and not the card, which was saved along with them.
  EXPECT_EQ(cache().snapshot->size(), 2u);
  EXPECT_EQ(Sidecar::load(cardId), c);

  std::filesystem::create_directories(folder());
  writeFile(note(), "x");
  // The model fails this time, yet the preview still succeeds with plain lines, so the card's note
  // can be checked.
  llm->fail(EngineError::llm("down"));
  Obsidian::preview(cardId, {}, backend());
  EXPECT_EQ(item(cardId)->usecase->note,
            "2026-03-04 Loose ends.md exists: Write adds what is new. Your checks stay.");

  // An empty setting and a config folder that does not exist leave no way to find a vault.
  testkit::ScopedEnv gone("TIDEWELL_OBSIDIAN_VAULT", "");
  testkit::ScopedEnv config("XDG_CONFIG_HOME", (home / "none").string());
  EXPECT_EQ(errorOf([&] { Obsidian::preview(cardId, {}, backend()); }),
            "Not found: Obsidian vault");
}

// A model that streams its reply in pieces and notes the card's progress after each.
class StreamingLLM : public LLMBackend {
 public:
  // The callable reads the card's stored progress, so the model sees what was really saved at that
  // moment.
  StreamingLLM(std::function<double()> progress) : progress_(std::move(progress)) {}
  std::string name() const override { return "fake:stream"; }
  std::string complete(const std::string&, const std::string&, const Budget&, const OnText& onText,
                       std::stop_token) const override {
    // Each length is that of the whole reply so far, not of a new piece.
    for (size_t n : {360, 900, 1260, 1800, 2400}) {
      onText(std::string(n, 'x'));
      seen.push_back(progress_());
    }
    return "{}";
  }
  // Mutable because complete() is const but has to record what it saw.
  mutable std::vector<double> seen;

 private:
  std::function<double()> progress_;
};

TEST_F(ObsidianCard, PreviewProgressFollowsTheStreamAtMostFourTimesASecond) {
  Item c = card("planning");
  // Progress is stored in the run, and the lambda below reads it without a check, so the card
  // needs a run from the start.
  c.run = tidewell::Run{};
  save({ana, c});
  auto stream = std::make_shared<StreamingLLM>([&] { return item(cardId)->run->progress; });
  const Date start = *Clock::parse("2026-03-04T09:05:00Z");
  const std::vector<double> offsets = {0, 0.1, 0.3, 0.5, 0.6};
  size_t calls = 0;
  Obsidian::preview(
      cardId, {}, [&] { return stream; },
      [&] {
        // Each reading of the clock moves one offset on, and readings after the last one stay at
        // 0.6 s.
        const double at = offsets[std::min(calls++, offsets.size() - 1)];
        return start + std::chrono::milliseconds(static_cast<int>(at * 1000));
      });
  ASSERT_EQ(stream->seen.size(), 5u);
  // The values fit 0.2 + 0.7 × length / 1800: 360 gives 0.34 and 1260 gives 0.69. For 2400 the sum
  // would be about 1.13, so the cap of 0.9 applies.
  EXPECT_NEAR(stream->seen[0], 0.34, 1e-9);
  EXPECT_NEAR(stream->seen[1], 0.34, 1e-9);  // 0.1 s later: not written
  EXPECT_NEAR(stream->seen[2], 0.69, 1e-9);
  EXPECT_NEAR(stream->seen[3], 0.69, 1e-9);  // 0.2 s later: not written
  EXPECT_NEAR(stream->seen[4], 0.9, 1e-9);   // capped
  EXPECT_EQ(item(cardId)->run->progress, 1);
}

TEST_F(ObsidianCard, ApplyWritesThenReportsTheNoteUpToDate) {
  withDraft(bo, "Paid.");
  save({ana, bo, card("found")});
  // The card is still "found", so write must do nothing: without a plan there is nothing the user
  // has agreed to.
  Obsidian::write(cardId, writer);
  EXPECT_EQ(item(cardId)->usecase->state, "found");
  EXPECT_FALSE(std::filesystem::exists(note()));

  UseCases::update(cardId, [](Item& i) { i.usecase->state = "planned"; });
  Obsidian::write(cardId, writer);
  Item c = *item(cardId);
  EXPECT_EQ(c.usecase->state, "written");
  EXPECT_EQ(c.usecase->note,
            "Wrote 2026-03-04 Loose ends.md in Work: 2 open · 1 draft next to it.");
  const std::string text = readFile(note());
  EXPECT_NE(text.find("draft: [[2026-03-04 Pay Bo ’s invoice]] ^tw-m2"), std::string::npos) << text;
  // The card shows the note as it stands on disk, minus the properties block at its top.
  EXPECT_EQ(c.deliverable->markdown, Obsidian::withoutProperties(text));
  EXPECT_EQ(item("m2")->obsidian, "2026-03-04 Pay Bo ’s invoice");
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(logged.back(), "obsidian: loose ends written");

  // A card already written may be applied again. The same items give the same text, so the file
  // stays as it is and the note says so.
  Obsidian::write(cardId, writer);
  EXPECT_EQ(item(cardId)->usecase->note,
            "2026-03-04 Loose ends.md is up to date (2 open · 1 draft next to it).");
  EXPECT_EQ(readFile(note()), text);

  Item extra = openItem("m4", "New thing", "12:00", "new");
  // Saving without bo replaces the day's items, so the count is ana plus the new one, and no draft
  // is left to mention.
  save({ana, extra, item(cardId).value()});
  Obsidian::write(cardId, writer);
  EXPECT_EQ(item(cardId)->usecase->note, "Updated 2026-03-04 Loose ends.md: 2 open.");

  // Moving the vault makes the next write fail with an error that names it, and the card must keep
  // its last good state.
  std::filesystem::rename(vaultDir, home / "Moved");
  EXPECT_EQ(errorOf([&] { Obsidian::write(cardId, writer); }),
            "Not found: the vault “Work” (moved or closed?)");
  EXPECT_EQ(item(cardId)->usecase->state, "written");
}

TEST_F(ObsidianCard, FilingOneDraftWritesTheNoteAndMarksTheItem) {
  withDraft(ana, "Deck attached.");
  save({ana, bo});
  llm->reply(R"({"open":[{"id":"m1","line":"Send the deck"},{"id":"m2","line":"Pay Bo"}]})");
  testkit::RecordedSleep sleep;
  // The recorded sleep notes the waits instead of spending them. The real clock is used here, so
  // the names below carry today's date and not the fixture's day.
  const Obsidian::WriterEnv env{sleep.fn(), Clock::now, {}, writer.open};
  Obsidian::fileOne("m1", backend(), env);
  const std::string today = Clock::formatter("yyyy-MM-dd").string(Clock::now());
  EXPECT_EQ(item("m1")->obsidian, today + " Reply to Ana Lima");
  const auto todays = folder() / (today + " Loose ends.md");
  EXPECT_NE(readFile(todays).find("draft: [["), std::string::npos);
  EXPECT_EQ(logged.back(), "obsidian: draft filed");
  ASSERT_EQ(opened.size(), 1u);
  // Filing a single draft opens the draft itself, not the note that links to it.
  EXPECT_NE(opened[0].find("Reply%20to%20Ana%20Lima.md"), std::string::npos);

  // The note is replaced by text without Tidewell's marks. It then counts as the user's own and
  // must be refused, not merged.
  writeFile(todays, "# mine\n");
  withDraft(ana, "Deck attached, again.");
  save({ana, bo});
  EXPECT_EQ(errorOf([&] { Obsidian::fileOne("m1", backend(), env); }),
            "Not found: " + today + " Loose ends.md (not written by Tidewell, left alone)");
  // The item was saved again without a label, and a filing that failed must not give it one.
  EXPECT_FALSE(item("m1")->obsidian);
  // Both filings share this recorder, so three is the total of their waits.
  EXPECT_EQ(sleep.waits().size(), 3u);
}

}  // namespace
}  // namespace tidewell

namespace tidewell {
namespace {

using namespace usecase_test;

using testkit::readFile;

// The card through the registry: offered by the sync, launched, applied; undo only logs.
class ObsidianRegistry : public VaultTest {
 protected:
  // Registers the card's preview and apply steps with a null undo, then the hooks for offering the
  // card and filing drafts. The callables capture the fixture, so they must not outlive it.
  ObsidianRegistry() {
    auto backend = [this] { return llm; };
    UseCases::setActions(ItemKind::obsidian,
                         {[backend](const std::string& id, std::stop_token stop) {
                            Obsidian::preview(id, stop, backend);
                          },
                          [this](const std::string& id) { Obsidian::write(id, writer); }, nullptr});
    UseCases::setObsidian(
        {Obsidian::offer, Obsidian::filedDrafts,
         [this, backend](const std::string& id) { Obsidian::fileOne(id, backend, writer); }});
  }
  // The registry is shared by the whole process, so both entries are emptied before the model and
  // writer they refer to are destroyed.
  ~ObsidianRegistry() override {
    UseCases::setActions(ItemKind::obsidian, {});
    UseCases::setObsidian({});
  }

  std::shared_ptr<fakes::ScriptedLLM> llm = std::make_shared<fakes::ScriptedLLM>();
  testkit::TempDir desktop;
  // Declared after the folder whose path it needs. It points the desktop lookup at an empty
  // folder, so a sync does not look at the real one.
  testkit::ScopedEnv desk{"TIDEWELL_DESKTOP_DIR", desktop.path().string()};
};

TEST_F(ObsidianRegistry, OffersLaunchesAndAppliesTheCard) {
  const Date now = Clock::now();
  const std::string today = Clock::formatter("yyyy-MM-dd").string(now);
  const std::string id = "uc-obsidian-" + today;
  Item task = openItem("m1", "Reply to Ana", "09:00", "Ana asked", today);
  save({task});
  // The open item is what gives the sync a reason to offer the card, with today's date in its id.
  UseCases::sync(now);
  ASSERT_TRUE(item(id));
  EXPECT_EQ(item(id)->usecase->state, "found");

  llm->reply(R"({"open":[{"id":"m1","line":"Answer Ana"}],"done":[],"seen":[],"links":[]})");
  UseCases::launch(id);
  EXPECT_EQ(item(id)->usecase->state, "planned");
  EXPECT_EQ(item(id)->usecase->note, "Nothing written yet.");

  UseCases::submit("apply", id);
  // submit only queues the work, so the queue has to be drained before the result can be read.
  UseCases::drain();
  EXPECT_EQ(item(id)->usecase->state, "written");
  EXPECT_EQ(item(id)->usecase->note, "Wrote " + today + " Loose ends.md in Work: 1 open.");
  EXPECT_NE(readFile(vaultDir / "Tidewell" / (today + " Loose ends.md")).find("Answer Ana"),
            std::string::npos);

  const Item written = *item(id);
  // Undo is registered as null for this kind: the request is logged and the item stays exactly as
  // it was.
  UseCases::perform("undo", id);
  EXPECT_EQ(logged.back(), "unsupported undo on obsidian");
  EXPECT_EQ(item(id), written);

  UseCases::update("m1", [](Item& i) {
    i.deliverable = Deliverable{"markdown", "", "Hi", std::string("Hi Ana")};
  });
  // Applying an ordinary item that has a draft files that draft through the registered hook.
  UseCases::perform("apply", "m1");
  EXPECT_EQ(item("m1")->obsidian, today + " Reply to Ana");
  // Another sync recomputes the labels and must arrive at the same one, since the draft is filed
  // and linked.
  UseCases::sync(now);
  EXPECT_EQ(item("m1")->obsidian, today + " Reply to Ana");
}

}  // namespace
}  // namespace tidewell
