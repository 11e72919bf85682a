// Helpers shared by the parts of MessageDirection; not for use elsewhere.
#pragma once

#include <string_view>

#include "common/regex.h"

namespace tidewell::MessageDirection::detail {

// A clock time such as "9:05" or "10h32".
const Regex& timeLike();
// Whether a name looks like a user handle: an underscore, a full stop, an at sign
// or any number character.
bool handleLike(std::string_view text);

}  // namespace tidewell::MessageDirection::detail
