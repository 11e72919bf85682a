// The launcher's pure helpers: step texts, evidence order, prompt blocks and the
// address filter.
#include <algorithm>
#include <set>

#include "actions/launcher.h"
#include "common/redact.h"
#include "common/text.h"

namespace tidewell {

namespace {

// Kinds with no word of their own leave the switch and become "capture". There is no default case,
// so a compiler can still warn when a new kind is added and not placed here.
std::string_view noun(ItemKind kind) {
  switch (kind) {
    case ItemKind::meeting:
      return "meeting";
    case ItemKind::email:
      return "email";
    case ItemKind::document:
      return "document";
    case ItemKind::code:
      return "session";
    case ItemKind::design:
      return "design";
    case ItemKind::idea:
      return "note";
    case ItemKind::message:
      return "conversation";
    case ItemKind::other:
    case ItemKind::desktop:
    case ItemKind::obsidian:
      break;
  }
  return "capture";
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string Launcher::trailer(const Item& item) {
  // The blank line before "---" matters in Markdown: directly under a paragraph the dashes would
  // turn that paragraph into a heading instead of drawing a rule.
  return "\n\n---\n_Tidewell · " + item.where + " · " + join(item.span, "\u2013") +
         " · drafted, nothing was sent._\n";
}

std::string Launcher::firstStep(const Item& item) {
  auto order = evidenceOrder(item);
  std::string n(noun(item.kind));
  if (order.empty()) return "Reading your " + n + "\u2026";
  return "Reading the " + order.front().t + " " + n + "\u2026";
}

std::vector<Evidence> Launcher::evidenceOrder(const Item& item) {
  auto out = item.evidence;
  // Stable ascending sort, then reverse, so that entries of equal time also swap places. A 09:00,
  // B 10:00, C 10:00 becomes C, B, A; a stable descending sort would give B, C, A. Times are
  // compared as text.
  std::stable_sort(out.begin(), out.end(),
                   [](const Evidence& a, const Evidence& b) { return a.t < b.t; });
  std::reverse(out.begin(), out.end());
  return out;
}

std::string Launcher::extraBlock(const std::optional<std::string>& extra) {
  if (!extra) return "";
  // Trimming comes before the cut, so blanks around the note do not use up its 2000 characters.
  auto note = Text::trim(*extra);
  if (note.empty()) return "";
  return "\n\n## Added by the person just now (follow it)\n" + Text::prefix(note, 2000);
}

std::string Launcher::list(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  std::copy_if(names.begin(), names.end(), std::back_inserter(kept),
               [](const std::string& n) { return !n.empty(); });
  // Empty names are already gone, so they are not counted either. Five names left give "A, B and 3
  // more".
  switch (kept.size()) {
    case 0:
      return "your screen";
    case 1:
      return kept[0];
    case 2:
      return kept[0] + " and " + kept[1];
    default:
      return kept[0] + ", " + kept[1] + " and " + std::to_string(kept.size() - 2) + " more";
  }
}

std::string Launcher::withoutUngroundedAddresses(const std::string& text,
                                                 const std::string& prompt) {
  if (text.find('@') == std::string::npos) return text;
  std::set<std::string> grounded;
  auto in = Text::toUnicode(prompt);
  // Both sides are lowered before they are compared, so an address that differs from the prompt's
  // only in letter case stays.
  for (const auto& m : Redact::emails(in)) grounded.insert(Text::lower(Text::toUtf8(m.text(in))));
  auto out = Text::toUnicode(text);
  auto matches = Redact::emails(out);
  // Replaces from the last match to the first: the placeholder may differ in length from the
  // address, which shifts everything after it, while the offsets of earlier matches stay valid.
  for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
    if (grounded.count(Text::lower(Text::toUtf8(m->text(out))))) continue;
    out.replace(m->start(), m->end() - m->start(), icu::UnicodeString::fromUTF8("[email?]"));
  }
  return Text::toUtf8(out);
}

}  // namespace tidewell
