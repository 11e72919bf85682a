#include "llm/scrub.h"

namespace tidewell::LLMText {

std::string scrub(const std::string& text) { return text; }

}  // namespace tidewell::LLMText
