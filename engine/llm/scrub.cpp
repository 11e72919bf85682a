#include "llm/scrub.h"

#include "common/secrets.h"
#include "common/text.h"

namespace tidewell::LLMText {

namespace {
// Longer than any single-line credential the scanner knows.
constexpr size_t kSecretRoom = 1024;
}  // namespace

std::string scrub(const std::string& text) { return Secrets::mask(text); }

std::string scrubPrefix(std::string_view text, size_t chars) {
  std::string cut = Text::prefix(
      Text::validUtf8(std::string(text.substr(0, (chars + kSecretRoom) * 4))), chars + kSecretRoom);
  return Text::prefix(Secrets::mask(cut), chars);
}

}  // namespace tidewell::LLMText
