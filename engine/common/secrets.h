// Secrets: finds credentials in captured text (API keys, tokens, private keys,
// passwords in URLs, assignments, database command lines and sentences) and
// replaces each by "[hidden]", keeping the readable context around it (header name,
// vendor prefix, URL user name). Every path that stores, indexes, shows or sends
// captured text runs it first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/unistr.h>

namespace tidewell::Secrets {

// What every masked span becomes.
inline constexpr std::string_view placeholder = "[hidden]";

struct Result {
  std::string text;  // the masked text (the argument itself when nothing was masked)
  int count = 0;     // number of masked spans
};

// Masks every credential found. Texts under 8 bytes come back unchanged.
Result scan(std::string_view text);
// The masked text of scan().
std::string mask(std::string_view text);
// True when scan() masks at least one span.
bool contains(std::string_view text);

// For masks that work beside this one on a single UTF-16 copy of a text (Redact):
// the rules whose triggers a text holds, read from its UTF-8 bytes without converting
// them (none for a text under 8 bytes: scan() leaves it as it is).
struct Pending {
  uint32_t rules = 0;  // one bit per rule
  explicit operator bool() const { return rules != 0; }
};
Pending pending(std::string_view text);
// Masks the text in place as scan() masks its UTF-8 form; the number of masked spans.
// `found` is pending() of the same text; without it the triggers are read from the
// units.
int maskUnits(icu::UnicodeString& text, std::optional<Pending> found = std::nullopt);

}  // namespace tidewell::Secrets
