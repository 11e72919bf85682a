/*
 * Decides whether a window shows an AI assistant, and recognises conversation markers and text the
 * user typed. isAssistant() tries the app's name, then the URL's host, then the window title by
 * rules that differ for terminals and browsers. The name sets, lists and patterns are
 * function-local statics, built on first use and constant afterwards. Lookups expect lower-case
 * names, which isAssistant() and host() produce.
 */
#include "privacy/ai_chat.h"

#include "common/text.h"
#include "privacy/terminal_names.h"

namespace tidewell::AIChat {
namespace {

// Splits at `sep`, drops empty pieces.
std::vector<std::string_view> pieces(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // Views point into `text`, which must outlive them. "a@@b" gives "a" and "b"; when no separator
  // is left, start moves past the end and the loop stops.
  while (start <= text.size()) {
    size_t end = text.find(sep, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

// Entries must be lower case, since isAssistant() lowers the app's name before the lookup.
const NameSet& apps() {
  static const NameSet set = {"claude",     "chatgpt", "codex",    "gemini",  "microsoft copilot",
                              "perplexity", "grok",    "deepseek", "le chat", "poe",
                              "kimi"};
  return set;
}

const NameSet& terminals() {
  static const NameSet set =
      TerminalNames::withLinux({"terminal", "iterm2", "iterm", "ghostty", "warp", "alacritty",
                                "kitty", "wezterm", "hyper", "tabby", "rio"});
  return set;
}

const NameSet& browsers() {
  static const NameSet set = {
      // macOS
      "brave browser", "google chrome", "safari", "arc", "firefox", "microsoft edge", "dia",
      "opera", "vivaldi", "chromium", "zen", "orion",
      // Linux, as the recorder reports them
      "google-chrome", "google-chrome-stable", "chromium-browser", "firefox-esr", "brave-browser",
      "microsoft-edge", "epiphany", "librewolf"};
  return set;
}

// Entries also match their subdomains, so shared domains are listed by full host:
// "gemini.google.com" counts, "docs.google.com" does not.
const std::vector<std::string>& hosts() {
  static const std::vector<std::string> list = {"claude.ai",
                                                "chatgpt.com",
                                                "chat.openai.com",
                                                "gemini.google.com",
                                                "copilot.microsoft.com",
                                                "perplexity.ai",
                                                "grok.com",
                                                "chat.deepseek.com",
                                                "chat.mistral.ai",
                                                "poe.com",
                                                "kimi.com",
                                                "aistudio.google.com",
                                                "notebooklm.google.com"};
  return list;
}

// The phrase must open the text or follow "pour " or "for ", and needs its colon, so "as you said:
// yes" does not match.
const Regex& personMarker() {
  static const Regex re(R"((?:^|\bpour |\bfor )(?:vous avez dit|you said|tu as dit)\s*:)",
                        Regex::kCaseInsensitive);
  return re;
}

// Unlike personMarker(), this matches anywhere in the text, but needs a listed name, a verb and a
// colon together.
const Regex& answerMarker() {
  static const Regex re(
      R"(\b(?:claude|chatgpt|gemini|copilot|grok|perplexity|deepseek|l'assistant|the assistant)\s+(?:a répondu|a dit|responded|replied|said)\s*:)",
      Regex::kCaseInsensitive);
  return re;
}

// A URL on another host does not settle the matter; the title is still tried. An app that is in
// none of the sets, with no listed host, gives false.
bool isAssistant(std::string_view app, std::string_view window, std::string_view url) {
  // The name must stand as a word of its own: "claude code" matches, "vim claude.md" does not.
  static const Regex cliTitle(
      R"((?:^|[\s—–|:])(?:✳\s*)?(?:claude|codex|gemini|aider|opencode)(?:\s+(?:code|cli))?(?:$|[\s—–|:]))",
      Regex::kCaseInsensitive);
  static const Regex shellTitle(R"((?:^|\s[—–|]\s)-?(?:zsh|bash|fish|sh|nu|pwsh)(?:\s[—–|]\s|$))",
                                Regex::kCaseInsensitive);
  // The name must be a whole title segment, last or followed by a browser's name: "New chat -
  // Claude - Google Chrome" matches, "Claude Monet - Wikipedia" does not.
  static const Regex title(
      R"((?:^|\s[–—|\-]\s)(?:claude|chatgpt|gemini|perplexity|grok|deepseek|copilot)(?:\s*[–—|\-]\s*(?:brave|google chrome|chrome|safari|arc|firefox|microsoft edge|dia|opera|vivaldi|chromium|zen|orion)\b.*)?$)",
      Regex::kCaseInsensitive);

  const std::string name = Text::lower(app);
  if (apps().contains(name) || name.starts_with("claude")) return true;
  if (auto h = host(url)) {
    for (const auto& entry : hosts()) {
      if (isOnSite(*h, entry)) return true;
    }
  }
  const std::string trimmed = Text::trimSpaces(window);
  if (terminals().contains(name)) {
    // The shell test goes first: in a title such as "claude | zsh" a shell is named, so the other
    // word is not taken for a running tool.
    if (shellTitle.contains(trimmed)) return false;
    return cliTitle.contains(trimmed);
  }
  if (browsers().contains(name)) return title.contains(trimmed);
  return false;
}

std::optional<std::string> host(std::string_view url) {
  std::string text = Text::trimSpaces(Text::lower(url));
  if (size_t at = text.find("://"); at != std::string::npos) text.erase(0, at + 3);
  if (size_t cut = text.find_first_of("/?#"); cut != std::string::npos) text.resize(cut);
  if (auto p = pieces(text, '@'); !p.empty()) text = std::string(p.back());
  if (auto p = pieces(text, ':'); !p.empty()) text = std::string(p.front());
  if (text.empty()) return std::nullopt;
  return text;
}

bool isOnSite(std::string_view host, std::string_view site) {
  // The dot keeps lookalikes out: "chat.kimi.com" is on "kimi.com", "notkimi.com" is not. The size
  // test comes first so the index cannot wrap.
  return host == site || (host.size() > site.size() && host.ends_with(site) &&
                          host[host.size() - site.size() - 1] == '.');
}

bool isBareMarker(std::string_view line) {
  // The phrase must end the line, with or without a colon, so "you said: hello" does not match.
  static const Regex bare(R"((?:vous avez dit|you said|tu as dit)\s*:?\s*$)",
                          Regex::kCaseInsensitive);
  return bare.contains(line);
}

// `typed` is compared as given, so its entries must already be in Text::norm form.
bool matchesTyped(std::string_view text, const std::vector<std::string>& typed) {
  if (typed.empty()) return false;
  const std::string norm = Text::norm(text);
  const size_t length = Text::count(norm);
  if (length < 12) return false;
  // The byte searches come first: most typed texts match in neither direction, and
  // counting characters costs more than searching.
  for (const auto& t : typed) {
    // A fragment of a typed text counts from 20 characters on; shorter ones must pass the other
    // direction.
    const bool holdsText = length >= 20 && t.find(norm) != std::string::npos;
    if (!holdsText && norm.find(t) == std::string::npos) continue;
    const size_t typedLength = Text::count(t);
    if (typedLength < 12) continue;
    // In whole numbers, the typed text must fill at least 80% of this one: for 30 characters, 24
    // are enough (240 >= 240) and 23 are not.
    if (holdsText || typedLength * 10 >= length * 8) return true;
  }
  return false;
}

}  // namespace tidewell::AIChat
