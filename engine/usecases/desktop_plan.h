// DesktopTidy::plan: the preview of a Desktop tidy. Screenshots go into folders of
// their month, the model groups the other loose files into folders named after the
// user's work (its answer checked strictly, folders by file type when it gives
// nothing usable), the rest goes into one dump folder. Nothing is moved here.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "day/config.h"
#include "llm/llm_backend.h"
#include "usecases/desktop_tidy.h"

namespace tidewell::DesktopTidy {

// The model that answers the planner, or nothing when none is configured; it throws
// EngineError (settings) while config.json cannot be read.
using BackendSource = std::function<std::shared_ptr<const LLMBackend>()>;
// The backend `config` picks, or nothing when it names no usable route.
std::shared_ptr<const LLMBackend> backendOf(const Config& config);
// The backend of config.json (backendOf). Throws EngineError (settings) while the file
// cannot be read: no use case asks the model on defaults.
std::shared_ptr<const LLMBackend> configuredBackend();

// Proposes folders for the Desktop and records them in the item with a Markdown
// preview as its deliverable. Throws EngineError::notFound when the Desktop has no
// loose file, Cancelled when stopped, and the errors of saving the proposal.
void plan(const std::string& id, std::stop_token stop = {},
          const BackendSource& backend = configuredBackend);

// The model's prompt for the offered files and the recent-work text.
std::string prompt(const std::vector<File>& files, const std::string& context);
// The folders of the model's reply that pass every check (possibly none).
std::vector<UseCase::Group> validate(const std::string& reply, const std::vector<File>& files,
                                     const Scan& existing);
// A folder name without separators, control characters, leading dots or excess
// length; nothing when nothing usable is left.
std::optional<std::string> cleanName(const std::string& name);
// One folder per month of creation of the screenshots, months in text order.
std::vector<UseCase::Group> screenshotFolders(const std::vector<File>& files);
// Folders by file type, each of at least two files.
std::vector<UseCase::Group> byType(const std::vector<File>& files);
// Folders of equal names (ignoring case) merged into the first.
std::vector<UseCase::Group> merged(const std::vector<UseCase::Group>& groups);

}  // namespace tidewell::DesktopTidy
