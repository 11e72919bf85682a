/*
 * Decides what an answer's action amounts to without carrying it out: the result is a small step
 * that the caller performs. The action's kind selects a branch, and the link and address checks
 * decide whether its value is used. A refused link or an empty copy text gives the "nothing" step,
 * while an unrecognized kind gives "unknown", so the caller can tell them apart.
 */
#include "shell/ask_actions.h"

#include "common/http.h"
#include "common/text.h"
#include "shell/shell_log.h"

namespace tidewell::AskActions {
namespace {

// Missing and mistyped fields both read as empty, so the branches below need one test for either.
std::string field(const Json& action, const char* key) {
  auto it = action.find(key);
  return it != action.end() && it->is_string() ? it->get<std::string>() : "";
}

bool hasControlOrBlank(std::string_view text) {
  // Unsigned, because a plain char may be negative for bytes from 0x80 up, and those would then
  // count as control characters.
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return true;
  }
  return false;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The part before the first ":" when it is a scheme (a letter, then letters, digits,
// "+", "-" or "."), lower-cased; empty otherwise.
std::string scheme(std::string_view url) {
  size_t colon = url.find(':');
  // Ruling out a colon at 0 also guarantees that url[0] exists.
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(url[0])) return "";
  for (char c : url.substr(0, colon)) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return "";
  }
  return Text::lower(url.substr(0, colon));
}

// The authority after "scheme://", up to the path, query or fragment.
std::string_view host(std::string_view url) {
  size_t start = url.find("://");
  if (start == std::string_view::npos || url.find(':') != start) return {};
  std::string_view rest = url.substr(start + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

bool addressChars(std::string_view part, std::string_view extra) {
  if (part.empty() || part.front() == '.' || part.back() == '.') return false;
  for (char c : part) {
    auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, which admits non-ASCII letters; whether they form valid UTF-8 is
    // tested by the caller.
    if (!(u >= 0x80 || isAlpha(c) || isDigit(c) || extra.find(c) != std::string_view::npos))
      return false;
  }
  return true;
}

}  // namespace

bool openable(std::string_view url) {
  if (hasControlOrBlank(url)) return false;
  std::string s = scheme(url);
  if (s == "http" || s == "https") return !host(url).empty();
  if (s == "obsidian") return host(url) == "open";
  return false;
}

bool plainAddress(std::string_view to) {
  size_t at = to.find('@');
  // Exactly one "@" is allowed. Either side being empty, as in "a@", is refused by the character
  // check.
  if (at == std::string_view::npos || to.find('@', at + 1) != std::string_view::npos) return false;
  return Text::isUtf8(to) && addressChars(to.substr(0, at), "._+-'") &&
         addressChars(to.substr(at + 1), ".-");
}

std::string mailto(const std::string& to, const std::string& subject, const std::string& body) {
  std::string address;
  if (plainAddress(to)) {
    size_t at = to.find('@');
    // The halves are escaped apart so that the "@" between them stays literal.
    address = Http::escape(to.substr(0, at)) + "@" + Http::escape(to.substr(at + 1));
  }
  // With no usable recipient the link begins "mailto:?subject=", which still opens a draft to be
  // addressed by hand.
  return "mailto:" + address + "?" + Http::query({{"subject", subject}, {"body", body}});
}

Step plan(const Json& action) {
  std::string kind = field(action, "kind");
  if (kind == "open_url") {
    std::string url = field(action, "url");
    return openable(url) ? Step{Step::Kind::open, url} : Step{};
  }
  if (kind == "copy") {
    std::string text = field(action, "text");
    return text.empty() ? Step{} : Step{Step::Kind::copy, text};
  }
  if (kind == "draft_email") {
    std::string to = field(action, "to");
    // An empty recipient is a normal draft and is not logged. The log line leaves out the address
    // itself.
    if (!to.empty() && !plainAddress(to))
      plog("Tidewell: draft_email without its recipient: not one plain address");
    return {Step::Kind::open, mailto(to, field(action, "subject"), field(action, "body"))};
  }
  return {Step::Kind::unknown, ""};
}

}  // namespace tidewell::AskActions
