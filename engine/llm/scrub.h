// LLMText: the one gate that server messages and tool output pass before they
// become error texts a user sees or the day file keeps.
#pragma once

#include <string>

namespace tidewell::LLMText {

std::string scrub(const std::string& text);

}  // namespace tidewell::LLMText
