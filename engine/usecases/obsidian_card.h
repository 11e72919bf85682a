// The "Save today to Obsidian" card's actions: the Launch previews the day's note
// (nothing is written into the vault), the apply files the open items' drafts and
// writes or merges the note, reporting the outcome on the card.
#pragma once

#include <stop_token>
#include <string>

#include "usecases/obsidian_plan.h"
#include "usecases/obsidian_writer.h"

namespace tidewell::Obsidian {

// Asks the model for the day's loose ends and shows the note that would be written
// as the card's deliverable. Throws EngineError::notFound without a vault, Cancelled
// when stopped, and the errors of saving the preview.
void preview(const std::string& id, std::stop_token stop = {},
             const BackendSource& backend = configuredBackend, NowFn now = Clock::now);

// Files the drafts and writes or merges the card's note, then records the message
// on the card and opens the note. Does nothing unless the card is "planned" or
// "written". Throws EngineError::notFound when the vault is gone, and the writer's
// errors (the card then returns to its earlier state).
void write(const std::string& id, const WriterEnv& env = {});

}  // namespace tidewell::Obsidian
