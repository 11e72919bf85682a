/*
 * Hands a text to Secrets::mask and returns what it gives.
 */
#include "llm/scrub.h"

#include "common/secrets.h"

namespace tidewell::LLMText {

std::string scrub(const std::string& text) { return Secrets::mask(text); }

}  // namespace tidewell::LLMText
