// Privacy: the privacy class of a captured place (application, window title,
// URL). Password managers and banking are withheld whole, personal messaging and
// local prototypes keep only their title, everything else is open.
#pragma once

#include <string>
#include <string_view>

namespace tidewell::Privacy {

struct Verdict {
  enum class Kind { titleOnly, secret, open };
  Kind kind = Kind::open;
  std::string reason;  // empty for open

  static Verdict titleOnly(std::string reason) { return {Kind::titleOnly, std::move(reason)}; }
  static Verdict secret(std::string reason) { return {Kind::secret, std::move(reason)}; }
  static Verdict open() { return {}; }
  bool operator==(const Verdict&) const = default;
};

// The verdict for a place; an empty window or URL is passed as "".
Verdict classify(std::string_view app, std::string_view window, std::string_view url);

}  // namespace tidewell::Privacy
