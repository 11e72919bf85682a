// Context: an item of the day file as a short Markdown text (title, what was
// being done, where and when, next step, evidence, folder and, on request, the
// captured text behind it), masked for personal data. It is the context of
// deliverables, the agent's task text and what the user copies from an item.
#pragma once

#include <optional>
#include <string>

#include "day/clock.h"
#include "day/item.h"
#include "day/timeline.h"

namespace tidewell::Context {

// The item's stored segments as a timeline, else the last saved timeline, else nothing.
std::optional<Timeline> capturedTimeline(const Item& item);

// The item's Markdown; `full` adds the captured text of its segments in `timeline`.
std::string markdown(const Item& item, const std::optional<Timeline>& timeline, bool full,
                     Date now = Clock::now());

// markdown() with the last saved timeline and without captured text.
std::string copyContext(const Item& item, Date now = Clock::now());

// "today", "yesterday" or the day as given.
std::string dayLabel(const std::optional<std::string>& day, Date now);

}  // namespace tidewell::Context
