// Secrets: finds credentials in captured text (API keys, tokens, private keys,
// passwords in URLs, assignments, database command lines and sentences) and
// replaces each by "[hidden]", keeping the readable context around it (header name,
// vendor prefix, URL user name). Every path that stores, indexes, shows or sends
// captured text runs it first.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace tidewell::Secrets
