/*
 * Supplies the word sets, pattern, time labels and text cleaning used on questions and captured
 * text. The sets and patterns are function-local statics, built on first use and then shared by
 * reference. Labels turns "today" and "yesterday" into day strings when it is built, and a later
 * call compares the date's own day string with them, so labels from one object agree on what "now"
 * was. Cleaning and date formatting work on ICU strings and return UTF-8.
 */
#include "search/ask_heuristics.h"

#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>

#include <sstream>

#include "common/text.h"
#include "privacy/terminal_names.h"

namespace tidewell::AskHeuristics {

namespace {

// Split at whitespace by stop(), so a phrase such as "il y" becomes two entries and repeats do no
// harm. Each piece of the literal must end in a blank or "\n", or its last word would join the
// first word of the next piece.
const char* const kStopWords =
    "qui que quoi quel quelle quels quelles est sont etait était ete été est-ce estce qu quand "
    "comment pourquoi combien où ou\n"
    "le la les un une des du de d l au aux et à a en dans sur sous pour par avec sans chez ce cet "
    "cette ces mon ma mes ton ta tes son sa ses\n"
    "notre nos votre vos leur leurs je j tu il elle on nous vous ils elles me m te t se s moi toi "
    "lui y fait faite faits fais faire\n"
    "ai as avons avez ont avais avait déjà deja encore plus moins très tres tout tous toute toutes "
    "rien chose choses truc donne donner\n"
    "dis dire moi retrouve retrouver trouve trouver cherche cherché cherchée cherches chercher vu "
    "vue voir regardé regardée nom name\n"
    "personne person people gens hier aujourd aujourd'hui today yesterday matin soir après-midi "
    "apres semaine dernière derniere dernier\n"
    "what who whom which when where why how is are was were did do does done the a an of to in on "
    "at for with about my me i you your\n"
    "show tell find give last ago this that these those there their his her it its whose looked "
    "searched search saw seen\n"
    "il y jours jour days day week month mois lundi mardi mercredi jeudi vendredi samedi dimanche "
    "monday tuesday wednesday thursday\n"
    "friday saturday sunday pas ne n";

// "EEE d MMM" in the given locale, at the local offset of the date in `zone`.
std::string weekdayDayMonth(Date date, const char* locale, const Clock::Formatter& zone) {
  // When ICU can't build the format, the date comes out in the pattern of `zone`, which is
  // "yyyy-MM-dd" as Labels calls it.
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(icu::UnicodeString("EEE d MMM"), icu::Locale(locale), status);
  if (U_FAILURE(status)) return zone.string(date);
  // tm_gmtoff is in seconds and ICU wants milliseconds: 3600 becomes 3600000. The offset is that
  // of the date itself, so a summer date keeps its summer time when labelled in winter.
  format.setTimeZone(icu::SimpleTimeZone(static_cast<int32_t>(zone.parts(date).tm_gmtoff * 1000),
                                         icu::UnicodeString("local")));
  icu::UnicodeString out;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
  format.format(static_cast<UDate>(ms.count()), out);
  return Text::toUtf8(out);
}

// A tab is a control character, not a space separator, so it needs its own test. Line breaks are
// neither and stay.
bool spaceOrTab(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

}  // namespace

const std::unordered_set<std::string>& stop() {
  static const std::unordered_set<std::string> set = [] {
    std::unordered_set<std::string> words;
    std::istringstream in(kStopWords);
    for (std::string word; in >> word;) words.insert(Text::fold(word));
    return words;
  }();
  return set;
}

const std::unordered_set<std::string>& terminals() {
  static const std::unordered_set<std::string> set = TerminalNames::withLinux(
      {"warp", "terminal", "iterm2", "iterm", "ghostty", "kitty", "alacritty"});
  return set;
}

const Regex& tidewellUI() {
  static const Regex re(
      "Search your days?\u2026|Copy context|Unfinished\\s*\\d+\\s*.{0,12}Running\\s*\\d+|"
      "Demander \u00e0 ton historique|Ask your history");
  return re;
}

// Yesterday is the local day of the hour before today's midnight.
Labels::Labels(Date now, std::string_view lang) : french_(lang == "fr"), today_(day_.string(now)) {
  const auto midnight = day_.date(today_);
  // Going back 24 hours from now can miss the previous day: at 23:30 on a day of 25 hours it gives
  // 00:30 of the same day. That is only the fallback for when the day string can't be parsed.
  yesterday_ =
      day_.string(midnight ? *midnight - std::chrono::hours(1) : now - std::chrono::hours(24));
}

std::string Labels::operator()(Date date) const {
  const std::string clock = clock_.string(date);
  const std::string day = day_.string(date);
  // Calendar days decide, not elapsed hours: at 00:10, a capture made at 23:50 is already
  // "yesterday 23:50".
  if (day == today_) return clock;
  if (day == yesterday_) return (french_ ? "hier " : "yesterday ") + clock;
  return weekdayDayMonth(date, french_ ? "fr_FR" : "en_US", day_) + " " + clock;
}

// Builds three formatters for one date; to label many, keep one Labels.
std::string label(Date date, Date now, std::string_view lang) { return Labels(now, lang)(date); }

std::string readable(std::string_view text) {
  if (text.find("frame=") == std::string_view::npos &&
      text.find("(truncated") == std::string_view::npos) {
    return std::string(text);
  }
  // Stops at the first "| body:" on the same line: "frame=12 | x | body: Hello" becomes "Hello".
  static const Regex framing(R"(frame=\d+\b[^\n]*?\|\s*body:\s*)");
  static const Regex truncated(R"(\s*…?\s*\(truncated \d+ chars?\)\s*…?\s*)");
  icu::UnicodeString out = framing.replaceAll(Text::toUnicode(text), u"");
  // A mark at the very end leaves " … ", whose last blank the loops below remove.
  out = truncated.replaceAll(out, u" \u2026 ");
  int32_t start = 0;
  int32_t end = out.length();
  while (start < end && spaceOrTab(out.char32At(start))) start = out.moveIndex32(start, 1);
  while (end > start && spaceOrTab(out.char32At(out.moveIndex32(end, -1)))) {
    end = out.moveIndex32(end, -1);
  }
  return Text::toUtf8(out.tempSubString(start, end - start));
}

}  // namespace tidewell::AskHeuristics
