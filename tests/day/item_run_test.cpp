/*
 * Checks the functions that move an item between the person and the agent, and what each move does
 * to the item's run and deliverable. A table pairs each move with the edits that turn the earlier
 * item into the expected one. The two are compared as whole JSON records, so a field that a move
 * changes by accident fails the test as well. The same moves are then applied to an item without a
 * run.
 */
#include "day/item_run.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/json_io.h"

namespace tidewell {
namespace {

// An item the user holds, with what an earlier run left: a deliverable and a run
// that failed after a stop.
Item earlier() {
  Item item;
  item.id = "mail";
  item.status = "unfinished";
  item.who = "me";
  item.deliverable = Deliverable{"markdown", "/old.md", "old", "old"};
  Run run;
  run.progress = 0.4;
  run.error = "timed out";
  run.stopped = true;
  run.ended = "09:30:00";
  // The step is there to be lost: a move that rebuilt the run instead of editing it would drop the
  // step and fail.
  run.steps = std::vector<RunStep>{RunStep::make("read", "Read", {}, {}, {}, "09:29:00", "done")};
  item.run = run;
  return item;
}

TEST(ItemRun, EachMoveSetsWhoHoldsTheItemAndWhatItsRunTells) {
  const Deliverable draft{"markdown", "/new.md", "new", "new"};
  // The namespace is needed inside a test body, where plain Run would name the member function of
  // testing::Test.
  tidewell::Run fresh;
  fresh.progress = 0.02;
  struct Case {
    const char* move;
    std::function<void(Item&)> apply;
    std::function<void(Item&)> expect;  // turns the earlier item into the one expected
  };
  const std::vector<Case> cases = {
      {"start", [&](Item& it) { ItemRun::start(it, fresh); },
       [&](Item& it) {
         it.status = "running";
         it.who = "agent";
         it.deliverable.reset();
         it.run = fresh;
       }},
      {"start keeping the deliverable",
       [&](Item& it) { ItemRun::start(it, fresh, ItemRun::Kept::deliverable); },
       [&](Item& it) {
         it.status = "running";
         it.who = "agent";
         it.run = fresh;
       }},
      {"resume", [](Item& it) { ItemRun::resume(it); },
       [](Item& it) {
         // Resuming clears how the run ended but keeps its progress of 0.4, its steps and the old
         // deliverable.
         it.status = "running";
         it.who = "agent";
         it.run->error.reset();
         it.run->stopped.reset();
         it.run->ended.reset();
       }},
      {"ship", [&](Item& it) { ItemRun::ship(it, draft, "10:00:00"); },
       [&](Item& it) {
         it.status = "shipped";
         it.who = "agent";
         it.deliverable = draft;
         it.run->progress = 1;
         it.run->error.reset();
         it.run->ended = "10:00:00";
       }},
      {"ship with no new deliverable", [](Item& it) { ItemRun::ship(it, std::nullopt); },
       [](Item& it) {
         // With no deliverable and no time given, the old deliverable and the old end time of
         // 09:30:00 both stay.
         it.status = "shipped";
         it.who = "agent";
         it.run->progress = 1;
         it.run->error.reset();
       }},
      {"hand back", [](Item& it) { ItemRun::handBack(it); }, [](Item&) {}},
      {"stopped", [](Item& it) { ItemRun::stopped(it, "10:00:00"); },
       [](Item& it) {
         // A stop is not a failure, so the old "timed out" goes, while the stopped flag stays.
         it.run->error.reset();
         it.run->ended = "10:00:00";
       }},
      {"failed", [](Item& it) { ItemRun::failed(it, "no route"); },
       [](Item& it) { it.run->error = "no route"; }},
      {"ended early by a stop",
       [](Item& it) { ItemRun::endedEarly(it, true, "no route", "10:00:00"); },
       [](Item& it) {
         it.run->error.reset();
         it.run->ended = "10:00:00";
       }},
      {"ended early by a failure",
       [](Item& it) { ItemRun::endedEarly(it, false, "no route", "10:00:00"); },
       [](Item& it) {
         it.run->error = "no route";
         it.run->ended = "10:00:00";
       }},
  };
  for (const Case& c : cases) {
    Item moved = earlier();
    // The moved item is put in the agent's hands first, but the expected one starts as unfinished
    // and held by "me". That is why the hand back case has an empty edit: the move itself must
    // restore both fields.
    moved.status = "running";
    moved.who = "agent";
    c.apply(moved);
    Item expected = earlier();
    c.expect(expected);
    EXPECT_EQ(moved.toJson(), expected.toJson()) << c.move;

    // Without a run, a move makes none.
    Item bare = earlier();
    bare.run.reset();
    c.apply(bare);
    // The case name decides the expectation, so only moves that create a run may have a name
    // beginning with "start"; "stopped" does not match.
    EXPECT_EQ(bare.run.has_value(), std::string(c.move).starts_with("start")) << c.move;
  }
}

}  // namespace
}  // namespace tidewell
