// Launcher: drafts an item's deliverable with one streamed model call, shows the
// work as run steps of the item, saves the draft as a Markdown file and records it
// on the item. Nothing is ever sent anywhere. One launcher serves one launch; every
// item change goes through the day-file store.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "day/clock.h"
#include "day/evidence.h"
#include "day/item.h"
#include "day/today_store.h"
#include "llm/llm_backend.h"

namespace tidewell {

class Launcher {
 public:
  Launcher(const LLMBackend& backend, TodayStore& store, NowFn now = Clock::now)
      : backend_(backend), store_(store), now_(std::move(now)) {}

  // Log sink; does nothing until the owner points it somewhere.
  std::function<void(const std::string&)> log = [](const std::string&) {};

  // Drafts the item `id` and returns it as last written. `extra` is a note the user
  // added at Launch; `prompt` a complete prompt to send instead of building one (a
  // retry or an edited prompt). Throws EngineError::notFound("item <id>") before
  // writing anything when there is no such item, Cancelled when `stop` asked.
  Item launch(const std::string& id, const std::optional<std::string>& extra = std::nullopt,
              const std::optional<std::string>& prompt = std::nullopt, std::stop_token stop = {});

  // Writes the draft, with the launcher's closing line, as the item's file of today
  // and returns its path. Sets nothing on the item. Throws FileError.
  std::filesystem::path save(const std::string& markdown, const Item& item) const;

  // Number of runs of characters that are not white space.
  static size_t wordCount(std::string_view text);
  // The closing line of a drafted file.
  static std::string trailer(const Item& item);
  // The first step text: what the launch is reading.
  static std::string firstStep(const Item& item);
  // The item's evidence, newest first; of equal times the later-listed first.
  static std::vector<Evidence> evidenceOrder(const Item& item);
  // How many of the newest captures a run shows as "read" steps.
  static constexpr size_t kReadSteps = 3;
  // The user's note as a prompt block; empty for none or a blank one.
  static std::string extraBlock(const std::optional<std::string>& extra);
  // Names for a step label: "your screen", "A", "A and B", "A, B and 2 more".
  static std::string list(const std::vector<std::string>& names);
  // `text` with every e-mail address the prompt does not hold (in any letter case)
  // replaced by "[email?]".
  static std::string withoutUngroundedAddresses(const std::string& text, const std::string& prompt);

 private:
  const LLMBackend& backend_;
  TodayStore& store_;
  NowFn now_;
};

}  // namespace tidewell
