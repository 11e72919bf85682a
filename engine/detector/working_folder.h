// WorkingFolder: whether the project folder the model names for a code item may be
// kept. A drafting tool later works inside it, so it must be a real folder under
// the home folder that the captured lines actually show.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "day/timeline.h"

namespace tidewell::WorkingFolder {

// The folder as the model wrote it, when it is absolute or "~/…", has no ".."
// part, is written in a line of one of the segments, and resolves to an
// existing folder inside the home folder other than the home folder itself.
std::optional<std::string> accepted(const std::string& cwd,
                                    const std::vector<const Timeline::Segment*>& segments);

}  // namespace tidewell::WorkingFolder
