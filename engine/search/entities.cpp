/*
 * Turns a document's app, address, window title and text into (kind, name) pairs using URL
 * parsing, patterns and word lists. extract() gathers apps, sites, e-mail addresses and people in
 * that order, and a Collector drops repeats by folded name. For people, person() proposes
 * capitalised word pairs and refused() throws out those that are interface words, unknown first
 * names or the user. The overloads without a full name ask MessageDirection for it and pass it on,
 * so the work is done in the two-argument forms.
 */
#include "search/entities.h"

#include <curl/curl.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>

#include "common/redact.h"
#include "common/text.h"
#include "privacy/first_names.h"
#include "privacy/message_direction.h"
#include "search/ask_heuristics.h"

namespace tidewell::Entities {

namespace {

// The caps on e-mails and links count repeats too, so a document that repeats one address ten
// times yields no other e-mail.
constexpr size_t kMaxEmails = 10;
constexpr size_t kMaxLinks = 6;
constexpr size_t kMaxPeople = 15;
// In UTF-16 units, the measure of icu::UnicodeString, and applied to the search for people only.
constexpr int32_t kPersonScan = 6000;

// Inserted as written, without folding, yet looked up with folded words. New entries must
// therefore be lower-case and without accents, as "fevrier" is, or they will never match. Each
// piece of the literal must also end in a blank or "\n".
const char* const kNotNames =
    "new open close save edit view file help window tools insert format share search home "
    "settings preferences untitled document\n"
    "google chrome safari arc firefox microsoft visual studio code slack figma notion linear "
    "github gitlab apple mac macos icloud\n"
    "mail gmail outlook calendar agenda meet zoom teams discord whatsapp telegram messages finder "
    "terminal warp iterm claude chatgpt\n"
    "openai anthropic codex cursor xcode swift python javascript react node design system product "
    "team project meeting call daily\n"
    "weekly sprint roadmap review update status draft inbox sent archive trash spam starred "
    "important today tomorrow yesterday\n"
    "monday tuesday wednesday thursday friday saturday sunday lundi mardi mercredi jeudi vendredi "
    "samedi dimanche january february\n"
    "march april may june july august september october november december janvier fevrier mars "
    "avril mai juin juillet aout septembre\n"
    "octobre novembre decembre the this that these with from for and you your our his her their "
    "who what when where how why which\n"
    "add remove delete create copy paste undo redo select all more less show hide back next "
    "previous done cancel continue submit\n"
    "sign log login logout account profile notifications activity direct dm channel channels "
    "thread threads reply replies mention\n"
    "mentions reactions pinned bookmarks canvas huddle huddles workspace members people messages "
    "files apps workflows later saved\n"
    "le la les un une des du de et en au aux pour par sur avec dans nouveau nouvelle ouvrir fermer "
    "fichier modifier affichage\n"
    "aide fenetre outils partager rechercher accueil reglages sans titre bonjour merci salut hello "
    "thanks thank dear best regards\n"
    "read unread page pages tab tabs new tab bookmark history downloads extensions dark light mode "
    "quick look figjam frame layer layers\n"
    "assets components prototype comments comment pull request issue issues commit commits branch "
    "branches merge main master release\n"
    "linkedin twitter youtube instagram facebook tiktok reddit medium substack product hunt hacker "
    "news screenpipe tidewell obsidian\n"
    "paris london new york san francisco france europe united states america english french "
    "anglais francais\n"
    "tag tags label labels filter filters sort list button buttons menu option options value "
    "values type types title titles text image images photo photos video videos audio member "
    "admin user users guest guests folder folders task tasks table tables column columns row rows "
    "panel panels section sections setting billing invoice invoices cart checkout prices subtotal "
    "liste filtre trier etiquette etiquettes titre texte lien liens image images membre membres "
    "dossier dossiers tache taches tableau tableaux colonne colonnes paiement facture factures "
    "commande commandes";

struct UrlFree {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};

// The lower-case host of an absolute URL without a leading "www."; nothing when
// the text is no URL or has no host.
std::optional<std::string> siteOf(const std::string& url) {
  std::unique_ptr<CURLU, UrlFree> h(curl_url());
  char* host = nullptr;
  // curl returns zero on success, so a nonzero result of either call means there is no site. The
  // flag admits schemes that curl itself can't transfer.
  if (!h || curl_url_set(h.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) ||
      curl_url_get(h.get(), CURLUPART_HOST, &host, 0) || !host) {
    return std::nullopt;
  }
  std::string out = Text::lower(host);
  curl_free(host);
  if (out.starts_with("www.")) out.erase(0, 4);
  if (out.empty()) return std::nullopt;
  return out;
}

// The folded name split at blanks, empty parts dropped.
std::vector<std::string> selfWords(std::string_view fullName) {
  std::istringstream in(folded(fullName));
  std::vector<std::string> words;
  for (std::string word; std::getline(in, word, ' ');) {
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

// Whether every character is upper-case.
bool allUpper(const icu::UnicodeString& text) {
  // Steps by code point, so a letter stored as a surrogate pair is tested whole. An empty text
  // counts as upper-case.
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    if (!u_isupper(text.char32At(i))) return false;
  }
  return true;
}

// An all-capitals last name written capitalised; any other as it is.
std::string lastNameShown(const icu::UnicodeString& last) {
  // "DUPONT" becomes "Dupont", so both spellings give one name in peopleIn().
  if (!allUpper(last)) return Text::toUtf8(last);
  const int32_t second = last.moveIndex32(0, 1);
  icu::UnicodeString rest = last.tempSubString(second);
  return Text::toUtf8(last.tempSubString(0, second)) + Text::lower(Text::toUtf8(rest));
}

bool isFirstName(const std::string& first) {
  const auto& names = FirstNames::all();
  const std::string f = Text::lower(Text::fold(first));
  // A compound first name passes if the whole or its first part is known: "Jean-Something" passes
  // through "jean". Without a hyphen, find() gives npos and substr() returns the whole word again.
  return names.contains(f) || names.contains(f.substr(0, f.find('-')));
}

// Takes the first name raw, since isFirstName() folds it, and both words folded as `f` and `l`.
// One listed word is enough to refuse the pair: "Marc Figma" fails on "figma".
bool refused(const std::string& first, const std::string& f, const std::string& l,
             std::string_view fullName) {
  const auto& stop = AskHeuristics::stop();
  for (const auto* word : {&f, &l}) {
    if (notNames().contains(*word) || stop.contains(*word) || Text::count(*word) < 2) return true;
  }
  // The same word twice is no full name, and the user's own name is refused in either order.
  return !isFirstName(first) || f == l || isSelf(f + " " + l, fullName);
}

// Appends the pair when its kind and folded name are new.
struct Collector {
  std::unordered_set<std::string> seen;
  std::vector<Entity> out;
  void add(const std::string& kind, std::string name) {
    // The key holds the kind, so an app and a person of the same name both stay. Within a kind the
    // first spelling met is the one shown.
    if (seen.insert(kind + "|" + folded(name)).second) out.emplace_back(kind, std::move(name));
  }
};

}  // namespace

std::string folded(std::string_view text) { return Text::trim(Text::lower(Text::fold(text))); }

const Regex& person() {
  // The lookbehind keeps a match from starting inside a word, an address or a handle, so "@Anna
  // Martin" gives nothing from "Anna". The two names must be parted by exactly one space, so a
  // pair never spans a line break.
  static const Regex re(R"((?<![\p{L}\p{N}@._-])(\p{Lu}\p{Ll}{1,14}(?:-\p{Lu}\p{Ll}{1,14})?) )"
                        R"((\p{Lu}\p{Ll}{1,19}|\p{Lu}{2,20})(?![\p{L}\p{N}@]))");
  return re;
}

const Regex& link() {
  // Stops at quotes, brackets and backticks, so a link in parentheses comes without the closing
  // one. An address longer than 200 characters after the scheme is cut, which leaves the host at
  // its front intact.
  static const Regex re(R"(https?://[^\s<>"'`)\]]{4,200})");
  return re;
}

const std::unordered_set<std::string>& notNames() {
  static const std::unordered_set<std::string> set = [] {
    std::unordered_set<std::string> words;
    std::istringstream in(kNotNames);
    for (std::string word; in >> word;) words.insert(word);
    return words;
  }();
  return set;
}

namespace {

// The people named in a text, as "First Last", each once.
std::vector<std::string> peopleIn(icu::UnicodeString scanned, std::string_view fullName) {
  // `scanned` is a copy, so the caller's text keeps its full length.
  if (scanned.length() > kPersonScan) scanned.truncate(kPersonScan);
  std::vector<std::string> names;
  for (const auto& match : person().all(scanned)) {
    const icu::UnicodeString firstU = match.text(scanned, 1);
    const icu::UnicodeString lastU = match.text(scanned, 2);
    const std::string first = Text::toUtf8(firstU);
    if (refused(first, folded(first), folded(Text::toUtf8(lastU)), fullName)) continue;
    std::string name = first + " " + lastNameShown(lastU);
    // The linear search keeps the order of first appearance. It compares exact spellings;
    // spellings that differ only in accents or case are merged later by the Collector in
    // extract().
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

}  // namespace

std::vector<std::string> people(std::string_view text) {
  return people(text, MessageDirection::fullUserName());
}

std::vector<std::string> people(std::string_view text, std::string_view fullName) {
  return peopleIn(Text::toUnicode(text), fullName);
}

bool isSelf(std::string_view foldedName) {
  return isSelf(foldedName, MessageDirection::fullUserName());
}

bool isSelf(std::string_view foldedName, std::string_view fullName) {
  const auto words = selfWords(fullName);
  // Names in between are ignored: for "Anna Maria Martin", both "anna martin" and "martin anna"
  // are the user. A full name of one word matches nobody, so a shared first name doesn't hide
  // other people.
  if (words.size() < 2) return false;
  return foldedName == words.front() + " " + words.back() ||
         foldedName == words.back() + " " + words.front();
}

std::string selfTwoWords() { return selfTwoWords(MessageDirection::fullUserName()); }

std::string selfTwoWords(std::string_view fullName) {
  const auto words = selfWords(fullName);
  // With a single word there is nothing to pair, and an empty name gives an empty string.
  if (words.size() < 2) return folded(fullName);
  return words.front() + " " + words.back();
}

std::string selfNameSwapped() { return selfNameSwapped(MessageDirection::fullUserName()); }

std::string selfNameSwapped(std::string_view fullName) {
  const auto words = selfWords(fullName);
  if (words.size() < 2) return folded(fullName);
  return words.back() + " " + words.front();
}

std::vector<Entity> extract(const IndexDoc& doc) {
  return extract(doc, MessageDirection::fullUserName());
}

std::vector<Entity> extract(const IndexDoc& doc, std::string_view fullName) {
  Collector c;
  // An audio document's app is left out of the app entities.
  if (doc.kind != "audio" && !doc.app.empty()) c.add("app", doc.app);
  if (!doc.url.empty()) {
    if (auto site = siteOf(doc.url)) c.add("site", *site);
  }
  // The title comes first, so its entities are met first and count first towards the caps. The
  // line break keeps the title's last word and the text's first from forming a name or a link
  // together.
  const icu::UnicodeString scanned = Text::toUnicode(doc.window + "\n" + doc.text);
  // A plain search for "@" spares most of the pattern work on text that can't hold an e-mail
  // address; "://" does the same for links below.
  const bool at =
      doc.window.find('@') != std::string::npos || doc.text.find('@') != std::string::npos;
  const auto emails = at ? Redact::emails(scanned) : std::vector<Regex::Match>{};
  for (size_t i = 0; i < emails.size() && i < kMaxEmails; ++i) {
    c.add("email", Text::lower(Text::toUtf8(emails[i].text(scanned))));
  }
  const bool address =
      doc.window.find("://") != std::string::npos || doc.text.find("://") != std::string::npos;
  const auto addresses = address ? link().all(scanned) : std::vector<Regex::Match>{};
  size_t links = 0;
  for (const auto& match : addresses) {
    if (links == kMaxLinks) break;
    auto site = siteOf(Text::toUtf8(match.text(scanned)));
    // A match without a readable host doesn't use up one of the link places.
    if (!site) continue;
    ++links;
    c.add("site", *site);
  }
  const auto names = peopleIn(scanned, fullName);
  for (size_t i = 0; i < names.size() && i < kMaxPeople; ++i) c.add("person", names[i]);
  return c.out;
}

}  // namespace tidewell::Entities
