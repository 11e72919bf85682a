// JSONExtract: finds the JSON object or array a model meant in its reply, which may
// wrap it in a Markdown code fence, surround it with sentences, or carry several.
// The single parser of structured model output.
#pragma once

#include <string>

#include "common/json_fwd.h"

namespace tidewell::JSONExtract {

// The first fenced block's content when there is one (else the whole reply), then
// the span from the first "{" or "[" to the last "}" or "]", else the first of at
// most 20 brace-balanced objects that parses. Throws EngineError::badOutput with the
// reply's first 200 characters when none parses.
Json object(const std::string& reply);

}  // namespace tidewell::JSONExtract
