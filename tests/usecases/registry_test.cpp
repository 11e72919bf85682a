/*
 * Checks the life of use-case cards in the day's store: how they are offered, launched, applied,
 * settled after a crash and withdrawn. UseCases::sync compares the store with the Desktop, the
 * sidecars, the manifests and the Obsidian hook, then adds, refreshes or removes cards. launch,
 * perform and submit run the actions registered for a card's kind and record the outcome in the
 * item. Those actions, the hooks, the log and the store are shared by the whole process, so each
 * test must leave them as it found them.
 */
#include <gtest/gtest.h>

#include "common/cancelled.h"
#include "common/engine_error.h"
#include "day/today_store.h"
#include "fixtures.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"
#include "usecases/desktop_manifest.h"
#include "usecases/sidecar.h"
#include "usecases/use_cases.h"

namespace tidewell {
namespace {

using namespace usecase_test;
using testkit::ScopedEnv;
using testkit::TempDir;
using testkit::TempSupport;
using testkit::writeFile;

// A support folder, a Desktop and a time zone of their own, and a registry with
// no use-case actions, no Obsidian and a captured log. The actions and hooks a case
// sets capture its locals, so none outlives the case.
class Registry : public ::testing::Test {
 protected:
  // Hooks are cleared here as well as in the destructor, so a case does not depend on what ran
  // before it.
  Registry() {
    clearHooks();
    UseCases::setLog([this](const std::string& line) { logged.push_back(line); });
  }
  ~Registry() override {
    clearHooks();
    // The log callback captures this fixture, so it has to be replaced before the fixture is gone.
    UseCases::setLog([](const std::string&) {});
  }
  static void clearHooks() {
    UseCases::setActions(ItemKind::desktop, {});
    UseCases::setActions(ItemKind::obsidian, {});
    UseCases::setObsidian({});
  }

  // Dereferences what load() returns, so a test has to save a list first, even an empty one.
  std::vector<Item> items() { return TodayStore::shared().load()->items; }
  std::optional<Item> item(const std::string& id) { return TodayStore::shared().item(id); }
  void save(std::vector<Item> list) { TodayStore::shared().save(makeFile(std::move(list))); }

  TempSupport support;
  // Must stay above desk, which reads this path while it is being constructed.
  TempDir desktop;
  ScopedEnv desk{"TIDEWELL_DESKTOP_DIR", desktop.path().string()};
  ScopedEnv tz{"TZ", "UTC"};
  // Ids of new Desktop offers come from this moment: 09:05 on 4 March gives
  // uc-desktop-20260304-0905.
  const Date now = *Clock::parse("2026-03-04T09:05:00Z");
  std::vector<std::string> logged;
};

TEST_F(Registry, OffersTheDesktopTidyFromFifteenFilesAndKeepsItsId) {
  save({makeItem("a")});
  // Fourteen files are one short of an offer, so the store still holds just the item saved above.
  fillDesktop(desktop.path(), 14);
  UseCases::sync(now);
  EXPECT_EQ(items().size(), 1u);

  fillDesktop(desktop.path(), 15);
  UseCases::sync(now);
  auto offer = item("uc-desktop-20260304-0905");
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->usecase->count, 15);
  EXPECT_EQ(offer->first_seen, "2026-03-04T09:05:00Z");

  fillDesktop(desktop.path(), 18);
  // Seven minutes later the same offer is updated, not replaced: the id and first_seen stay, while
  // the count rises to 18 and last_seen moves to 09:12.
  UseCases::sync(now + std::chrono::minutes(7));
  ASSERT_EQ(items().size(), 2u);
  offer = item("uc-desktop-20260304-0905");
  EXPECT_EQ(offer->usecase->count, 18);
  EXPECT_EQ(offer->first_seen, "2026-03-04T09:05:00Z");
  EXPECT_EQ(offer->last_seen, "2026-03-04T09:12:00Z");
}

TEST_F(Registry, WithdrawsAnUntouchedOfferButKeepsOneAtWork) {
  // Three files are too few for an offer, so an existing card can stay only on account of its own
  // state.
  fillDesktop(desktop.path(), 3);
  Item found = useCaseItem("uc-desktop-1", ItemKind::desktop, "found");
  Item busy = useCaseItem("uc-desktop-2", ItemKind::desktop, "planning");
  save({found});
  Sidecar::save(found);
  UseCases::sync(now);
  EXPECT_TRUE(items().empty());
  // The sidecar has to go with the card, as a later sync can restore items from sidecars.
  EXPECT_FALSE(std::filesystem::exists(Sidecar::url("uc-desktop-1")));

  save({busy});
  UseCases::sync(now);
  ASSERT_TRUE(item("uc-desktop-2"));
  EXPECT_EQ(item("uc-desktop-2")->last_seen, "2026-03-04T09:05:00Z");
  EXPECT_EQ(item("uc-desktop-2")->usecase->state, "planning");
}

TEST_F(Registry, AnAppliedTidyStaysRecentForAWeekAndDoesNotBlockANewOffer) {
  fillDesktop(desktop.path(), 15);
  Item applied = useCaseItem("uc-desktop-old", ItemKind::desktop, "applied");
  Item stale = useCaseItem("uc-desktop-older", ItemKind::desktop, "applied");
  save({applied, stale});
  // The time in the manifest decides how recent a tidy is. One day is within the week; 24 * 8 =
  // 192 hours is past its 168.
  DesktopTidy::saveManifest({"/d", Clock::isoFmt(now - std::chrono::hours(24)), {}, {}, {}},
                            DesktopTidy::manifestURL(applied.id));
  DesktopTidy::saveManifest({"/d", Clock::isoFmt(now - std::chrono::hours(24 * 8)), {}, {}, {}},
                            DesktopTidy::manifestURL(stale.id));
  UseCases::sync(now);
  EXPECT_EQ(item("uc-desktop-old")->last_seen, "2026-03-04T09:05:00Z");
  // The older card stays in the store, but its last_seen is no longer refreshed.
  EXPECT_FALSE(item("uc-desktop-older")->last_seen);
  // Fifteen files bring a new offer even though an applied card is still there.
  EXPECT_TRUE(item("uc-desktop-20260304-0905"));
}

TEST_F(Registry, SettlesAnApplyCutOffByACrash) {
  fillDesktop(desktop.path(), 15);
  Item moved = useCaseItem("uc-desktop-moved", ItemKind::desktop, "applying");
  Item none = useCaseItem("uc-desktop-none", ItemKind::desktop, "applying");
  Item stale = useCaseItem("uc-desktop-stale", ItemKind::desktop, "applying");
  Item card = useCaseItem("uc-obsidian-2026-03-03", ItemKind::obsidian, "applying");
  // The four cards say "applying" while no apply is running, which is what a crash leaves behind.
  save({moved, none, stale, card});
  const std::string d = desktop.path().string();
  std::filesystem::create_directory(desktop.path() / "G");
  writeFile(desktop.path() / "G/a", "a");
  // The file is at its target, its inode matches and nothing is left at the source, so this move
  // did happen.
  DesktopTidy::saveManifest(
      {d, "x", {}, {{d + "/a", d + "/G/a", DesktopTidy::inode(d + "/G/a"), true}}, {}},
      DesktopTidy::manifestURL(moved.id));
  // An older record whose moves were put back, or never made, is no sign of an apply.
  DesktopTidy::saveManifest(
      {d,
       "x",
       {},
       {{d + "/b", d + "/G/b", std::nullopt, true}, {d + "/G/a", d + "/G/c", std::nullopt, false}},
       {}},
      DesktopTidy::manifestURL(stale.id));
  UseCases::sync(now);
  // Only the card with a move that can be confirmed on disk becomes applied, and it gets the path
  // of its manifest. The others return to planned so that they can be applied again.
  EXPECT_EQ(item(moved.id)->usecase->state, "applied");
  EXPECT_EQ(item(moved.id)->usecase->manifest, DesktopTidy::manifestURL(moved.id).string());
  EXPECT_EQ(item(none.id)->usecase->state, "planned");
  EXPECT_EQ(item(stale.id)->usecase->state, "planned");
  EXPECT_EQ(item(card.id)->usecase->state, "planned");
  // The settled state is written to the sidecar as well, so the two copies agree.
  EXPECT_EQ(Sidecar::load(moved.id), item(moved.id));
}

TEST_F(Registry, LeavesAnApplyThatIsRunningNowAlone) {
  fillDesktop(desktop.path(), 15);
  Item applying = useCaseItem("uc-desktop-live", ItemKind::desktop, "applying");
  save({applying});
  Item seen;
  // The three slots are the launch, the apply and the undo action; an empty one means the action
  // is not supported. This apply calls sync from inside itself, as a refresh during a real apply
  // would.
  UseCases::setActions(ItemKind::desktop, {nullptr,
                                           [&](const std::string& id) {
                                             UseCases::sync(now);
                                             seen = *item(id);
                                           },
                                           nullptr});
  UseCases::perform("apply", applying.id);
  EXPECT_EQ(seen.usecase->state, "applying");
  // The action has returned without changing the state, so the same "applying" is now taken as cut
  // off. With no manifest to show a move, it goes back to planned.
  UseCases::sync(now);
  EXPECT_EQ(item(applying.id)->usecase->state, "planned");
}

TEST_F(Registry, BringsBackStartedItemsFromTheirSidecars) {
  fillDesktop(desktop.path(), 15);
  Item planned = useCaseItem("uc-desktop-p", ItemKind::desktop, "planned");
  planned.last_seen = "2026-03-04T08:00:00Z";
  Item found = useCaseItem("uc-desktop-f", ItemKind::desktop, "found");
  Sidecar::save(planned);
  Sidecar::save(found);
  // The store is emptied while the sidecars remain, as when the day's list is written anew.
  save({});
  UseCases::sync(now);
  ASSERT_TRUE(item("uc-desktop-p"));
  EXPECT_EQ(item("uc-desktop-p")->last_seen, "2026-03-04T09:05:00Z");
  // An untouched offer holds no work worth keeping, so it is not brought back.
  EXPECT_FALSE(item("uc-desktop-f"));

  Item noted = *item("uc-desktop-p");
  noted.usecase->note = "Moved 15 files.";
  // The sidecar's last_seen is older than the one in the store, yet its note still wins; sync then
  // sets last_seen to the current time.
  noted.last_seen = "2026-03-04T07:00:00Z";
  Sidecar::save(noted);
  UseCases::sync(now);
  EXPECT_EQ(item("uc-desktop-p")->usecase->note, "Moved 15 files.");
  EXPECT_EQ(item("uc-desktop-p")->last_seen, "2026-03-04T09:05:00Z");
}

TEST_F(Registry, OffersTodaysCardOnlyWithAVaultAndSomethingToWrite) {
  const std::string today = "uc-obsidian-2026-03-04";
  bool vault = true;
  // Returning no item stands for a day without a vault. The flag is captured by reference, so the
  // test can switch it between syncs.
  UseCases::setObsidian({[&](const std::string& id, Date) -> std::optional<Item> {
                           if (!vault) return std::nullopt;
                           return useCaseItem(id, ItemKind::obsidian, "found");
                         },
                         nullptr, nullptr});
  // An empty list leaves nothing to write about, so there is no card even with a vault.
  save({});
  UseCases::sync(now);
  EXPECT_FALSE(item(today));

  // Of the two cards from earlier days, the untouched one is withdrawn and the written one is
  // kept.
  save({makeItem("a"), useCaseItem("uc-obsidian-2026-03-01", ItemKind::obsidian, "found"),
        useCaseItem("uc-obsidian-2026-03-02", ItemKind::obsidian, "written")});
  UseCases::sync(now);
  EXPECT_TRUE(item(today));
  EXPECT_FALSE(item("uc-obsidian-2026-03-01"));
  EXPECT_TRUE(item("uc-obsidian-2026-03-02"));

  vault = false;
  UseCases::sync(now);
  EXPECT_FALSE(item(today));

  // Once written, the card stays without a vault too, and sync does not change any of its fields.
  Item written = useCaseItem(today, ItemKind::obsidian, "written");
  save({makeItem("a"), written});
  UseCases::sync(now);
  EXPECT_EQ(item(today), written);
}

TEST_F(Registry, ACancelledLaunchGoesBackToTheOffer) {
  save({useCaseItem("uc-desktop-1", ItemKind::desktop, "found")});
  std::optional<Item> during;
  // The action copies the item while launch is under way, then throws as a stopped run would.
  UseCases::setActions(ItemKind::desktop, {[&](const std::string& id, std::stop_token) {
                                             during = item(id);
                                             throw Cancelled();
                                           },
                                           nullptr, nullptr});
  UseCases::launch("uc-desktop-1");
  ASSERT_TRUE(during);
  EXPECT_EQ(during->status, "running");
  EXPECT_EQ(during->who, "agent");
  EXPECT_EQ(during->usecase->state, "planning");
  EXPECT_EQ(during->run->progress, 0.05);

  // Cancelling is not a failure: the card returns to "found" and to the user, so it can be
  // launched again, with a single step saying that it was stopped.
  Item after = *item("uc-desktop-1");
  EXPECT_EQ(after.status, "unfinished");
  EXPECT_EQ(after.who, "me");
  EXPECT_EQ(after.usecase->state, "found");
  EXPECT_EQ(after.run->stopped, true);
  ASSERT_EQ(after.run->steps->size(), 1u);
  EXPECT_EQ(after.run->steps->at(0).label, "Stopped. Nothing was planned.");
  EXPECT_EQ(after.run->steps->at(0).state, "done");
  EXPECT_EQ(Sidecar::load("uc-desktop-1"), after);
}

TEST_F(Registry, AFailedLaunchRecordsTheReason) {
  save({useCaseItem("uc-desktop-1", ItemKind::desktop, "found")});
  UseCases::setActions(ItemKind::desktop,
                       {[](const std::string&, std::stop_token) { throw EngineError::noBackend(); },
                        nullptr, nullptr});
  // launch catches the error itself: the reason goes into the item and the log, and nothing is
  // thrown to the caller.
  UseCases::launch("uc-desktop-1");
  Item after = *item("uc-desktop-1");
  EXPECT_EQ(after.usecase->state, "failed");
  EXPECT_EQ(after.status, "unfinished");
  EXPECT_EQ(after.run->error, EngineError::noBackend().what());
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back().rfind("desktop preview failed: ", 0), 0u);
}

TEST_F(Registry, PageActionsReportFailuresInTheNote) {
  save({useCaseItem("uc-desktop-1", ItemKind::desktop, "planned"),
        useCaseItem("uc-obsidian-2026-03-04", ItemKind::obsidian, "planned")});
  UseCases::setActions(ItemKind::desktop,
                       {nullptr, [](const std::string&) { throw EngineError::llm("disk full"); },
                        [](const std::string&) { throw EngineError::llm("gone"); }});
  UseCases::submit("apply", "uc-desktop-1");
  // submit hands the work to a queue, so the test has to wait for it before reading the note.
  // perform, used below, is finished when it returns.
  UseCases::drain();
  EXPECT_EQ(item("uc-desktop-1")->usecase->note, "Couldn’t apply: disk full");
  // The failed apply leaves the state at planned, so it can be tried again.
  EXPECT_EQ(item("uc-desktop-1")->usecase->state, "planned");
  UseCases::perform("undo", "uc-desktop-1");
  EXPECT_EQ(item("uc-desktop-1")->usecase->note, "Couldn’t undo: gone");

  const Item card = *item("uc-obsidian-2026-03-04");
  // No Obsidian actions are registered here, so the request is only logged and the card stays
  // exactly as it was.
  UseCases::perform("undo", card.id);
  EXPECT_EQ(logged.back(), "unsupported undo on obsidian");
  EXPECT_EQ(item(card.id), card);
}

TEST_F(Registry, AnOlderLoanGivenBackLeavesTheNewerOneInPlace) {
  TodayStore first{support / "first.json"};
  TodayStore second{support / "second.json"};
  const uint64_t a = UseCases::lend({&first});
  const uint64_t b = UseCases::lend({&second});
  // The older loan is returned first. The newer one must stay in use, or its holder would suddenly
  // write to another store.
  UseCases::takeBack(a);
  EXPECT_EQ(&UseCases::store(), &second);
  UseCases::takeBack(b);
  // Giving back the last loan does not bring back an earlier store, so the shared one is set again
  // below for the tests that follow.
  EXPECT_THROW(UseCases::store(), std::logic_error);
  UseCases::setStore(TodayStore::shared());
}

TEST(UseCaseIds, AreRecognisedByTheirPrefix) {
  EXPECT_TRUE(UseCases::handles("uc-desktop-20260304-0905"));
  EXPECT_TRUE(UseCases::handles("uc-obsidian-2026-03-04"));
  // The "uc-" prefix alone is not enough; the kind after it has to be known.
  EXPECT_FALSE(UseCases::handles("uc-other"));
  EXPECT_FALSE(UseCases::handles("mail-1"));
}

}  // namespace
}  // namespace tidewell
