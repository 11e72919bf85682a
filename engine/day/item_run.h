// ItemRun: how an item passes between the user and the agent working on it, the same
// for every worker (the draft launcher, the tool agent, the Claude Code session
// follower and the use cases): a run starts or goes on, ships, or comes back to the
// user stopped, failed or waiting for them. Each move sets the item's status, who
// holds it and the run's fields it concerns; the run's steps, texts and progress
// along the way stay the worker's.
#pragma once

#include <optional>
#include <string>

#include "day/deliverable.h"
#include "day/item.h"
#include "day/run.h"

namespace tidewell::ItemRun {

// What of the last run a new one keeps.
enum class Kept { nothing, deliverable };

// A new run starts: the item is "running" and the agent's, with `run` in place of
// its last run and, unless kept, without the last run's deliverable.
void start(Item& item, Run run, Kept kept = Kept::nothing);
// The item's run goes on (an approved plan runs, a session's next turn begins):
// "running" and the agent's, its run neither ended, stopped nor failed.
void resume(Item& item);
// The run shipped: "shipped", the agent's, with `deliverable` (without one the item
// keeps what it had); its run, when it has one, complete with no error, ended at
// `ended` when given.
void ship(Item& item, std::optional<Deliverable> deliverable,
          const std::optional<std::string>& ended = std::nullopt);
// Back to the user, whose turn it is (a plan to approve, a turn with no answer):
// "unfinished" and "me".
void handBack(Item& item);
// Back to the user after a stop: its run, when it has one, stopped with no error,
// ended at `ended` when given.
void stopped(Item& item, const std::optional<std::string>& ended = std::nullopt);
// Back to the user after a failure: its run, when it has one, failed with `message`,
// ended at `ended` when given.
void failed(Item& item, const std::string& message,
            const std::optional<std::string>& ended = std::nullopt);
// Back to the user before the run shipped: stopped() when `stopped`, else failed()
// with `message`.
void endedEarly(Item& item, bool stopped, const std::string& message,
                const std::optional<std::string>& ended = std::nullopt);

}  // namespace tidewell::ItemRun
