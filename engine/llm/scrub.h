// LLMText: the one gate that server messages and tool output pass before they
// become error texts a user sees or the day file keeps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tidewell::LLMText {

std::string scrub(const std::string& text);

// The first `chars` characters of a scrubbed text. The text is cut before
// the scan (with room for a secret that crosses the cut), so a long output costs
// no more than a short one.
std::string scrubPrefix(std::string_view text, size_t chars = 300);

}  // namespace tidewell::LLMText
