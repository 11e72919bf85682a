/*
 * Builds two word sets and one pattern, each at its first use, and hands out references that stay
 * valid until the program exits. Nothing changes them afterwards, so they can be read from several
 * threads and in any order. Look-ups are exact: a word has to go through Text::fold before it is
 * sought among the stop words, and an application name has to be lower-cased first.
 */
#include "ask/ask_heuristics.h"

#include <sstream>

#include "common/text.h"

namespace tidewell::AskHeuristics {

namespace {

// Words are split at white space, so line breaks and repeats such as "moi" do no harm, but an
// entry cannot contain a space.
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

}  // namespace

const std::unordered_set<std::string>& stop() {
  static const std::unordered_set<std::string> set = [] {
    std::unordered_set<std::string> words;
    std::istringstream in(kStopWords);
    // Folding on insertion makes spellings that fold alike a single entry.
    for (std::string word; in >> word;) words.insert(Text::fold(word));
    return words;
  }();
  return set;
}

const std::unordered_set<std::string>& terminals() {
  static const std::unordered_set<std::string> set = {
      "warp", "terminal", "iterm2", "iterm", "ghostty", "kitty", "alacritty",
      // Linux, as the recorder reports them
      "gnome-terminal", "gnome-terminal-server", "gnome terminal", "konsole", "xterm", "tilix",
      "terminator", "xfce4-terminal", "kgx", "ptyxis", "foot", "urxvt"};
  return set;
}

const Regex& tidewellUI() {
  // The third alternative needs both counters close together, as in "Unfinished 3 · Running 2", so
  // the word "Unfinished" alone does not match.
  static const Regex re(
      "Search your days?\u2026|Copy context|Unfinished\\s*\\d+\\s*.{0,12}Running\\s*\\d+|"
      "Demander \u00e0 ton historique|Ask your history");
  return re;
}

}  // namespace tidewell::AskHeuristics
