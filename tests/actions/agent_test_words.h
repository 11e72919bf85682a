// Stand-in text helpers for the agent's recall in tests: a text's terms are its
// words of four letters or more, in order, at most four; an excerpt is the text
// itself, marked with the keyword it was cut around.
#pragma once

#include <sstream>

#include "actions/agent_remember.h"

namespace tidewell {

inline AgentRemember::Words testWords() {
  return {[](std::string_view text) {
            std::vector<std::string> out;
            std::istringstream in{std::string(text)};
            for (std::string w; in >> w && out.size() < 4;) {
              if (w.size() >= 4) out.push_back(w);
            }
            return out;
          },
          [](std::string_view text, const std::vector<std::string>& keywords, size_t width) {
            return std::string(text) + " [" + (keywords.empty() ? "" : keywords[0]) + "/" +
                   std::to_string(width) + "]";
          }};
}

}  // namespace tidewell
