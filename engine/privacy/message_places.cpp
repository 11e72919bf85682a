// Chat and mail places, direct-message partners and name tokens.
#include <pwd.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "common/regex.h"
#include "common/text.h"
#include "privacy/ai_chat.h"
#include "privacy/message_direction.h"

namespace tidewell::MessageDirection {
namespace {

// Looked up with the whole application name in lower case, so entries must be lower case and a
// partial name does not match.
const Names& chatApps() {
  static const Names set = {"discord", "slack", "microsoft teams",
                            "microsoft teams (work or school)", "teams", "mattermost", "element",
                            "rocket.chat", "google chat", "zulip", "lark", "feishu",
                            "zoom workplace",
                            // Linux names and counterparts
                            "teams-for-linux", "mattermost-desktop"};
  return set;
}

const Names& mailApps() {
  static const Names set = {
      "mail", "microsoft outlook", "outlook", "spark", "spark mail", "airmail", "mimestream",
      "canary mail", "superhuman", "thunderbird", "newton mail", "hey", "fastmail",
      // Linux names and counterparts
      "evolution", "geary", "kmail", "mailspring", "betterbird", "thunderbird-esr"};
  return set;
}

const std::vector<std::string>& chatHosts() {
  static const std::vector<std::string> list = {
      "app.slack.com",   "slack.com",           "discord.com",
      "discordapp.com",  "teams.microsoft.com", "teams.live.com",
      "chat.google.com", "app.element.io",      "cloud.mattermost.com"};
  return list;
}

const std::vector<std::string>& mailHosts() {
  static const std::vector<std::string> list = {
      "outlook.live.com", "outlook.office.com", "outlook.office365.com",
      "mail.yahoo.com",   "mail.proton.me",     "app.hey.com",
      "mail.zoho.com",    "fastmail.com",       "app.fastmail.com"};
  return list;
}

constexpr std::string_view kLinkedIn = "linkedin.com";

bool onHost(const std::string& host, const std::vector<std::string>& list) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& site) { return AIChat::isOnSite(host, site); });
}

// Section names that can stand where a title has a partner's name. They are compared with name
// tokens, so they are written without accents and as single words.
const Names& notPeople() {
  static const Names set = {"amis",     "friends",  "nitro",      "boutique", "shop",
                            "quetes",   "quests",   "messages",   "direct",   "prives",
                            "demandes", "requests", "decouverte", "discover", "accueil",
                            "home",     "activity", "activite"};
  return set;
}

// The partner's name in a direct-message title, or nothing.
std::optional<std::string> partnerName(const std::string& title) {
  // Takes "paul_d" from "@paul_d - Discord". Excluding "|" and "#" keeps titles with channel or
  // section marks from being read as a person.
  static const Regex discordDM(R"(^@([^|#]{2,80}?)\s+-\s+Discord$)", Regex::kCaseInsensitive);
  static const Regex slackDM(R"(^(.{2,80}?)\s+\((?:DM|direct message)\))", Regex::kCaseInsensitive);
  static const Regex teamsChat(R"(^Chat\s*\|\s*([^|]{2,80}?)\s*\|\s*Microsoft Teams)",
                               Regex::kCaseInsensitive);
  const icu::UnicodeString text = Text::toUnicode(title);
  // The first pattern that matches decides, and group 1 is the name in all three.
  for (const Regex* re : {&discordDM, &slackDM, &teamsChat}) {
    if (auto m = re->first(text)) return Text::toUtf8(m->text(text, 1));
  }
  return std::nullopt;
}

// The full name of a passwd entry: its GECOS field up to the first comma.
std::string fullNameOf(const char* gecos) {
  std::string_view g = gecos ? gecos : "";
  // Without a comma, find returns npos and substr keeps the whole field; "Marie Dupont,Room 2"
  // gives "Marie Dupont".
  return std::string(g.substr(0, g.find(',')));
}

}  // namespace

// Goes from the surest sign to the weakest: application name, then page host, then window title.
// The host is consulted for whatever application supplies an address.
std::optional<std::string> kind(std::string_view app, std::string_view window,
                                std::string_view url) {
  // The chat name has to end the title, while the mail pattern below allows more text after the
  // service name.
  static const Regex chatTitle(R"([–—|\-]\s*(?:slack|discord|microsoft teams)\s*$)",
                               Regex::kCaseInsensitive);
  static const Regex mailTitle(R"([–—|\-]\s*(?:gmail|outlook|yahoo mail|proton mail)\b)",
                               Regex::kCaseInsensitive);
  const std::string name = Text::lower(app);
  if (chatApps().contains(name)) return std::string(chat);
  if (mailApps().contains(name)) return std::string(mail);
  if (auto host = AIChat::host(url)) {
    if (onHost(*host, chatHosts())) return std::string(chat);
    if (onHost(*host, mailHosts())) return std::string(mail);
    if (host->ends_with(kLinkedIn) && Text::lower(url).find("/messaging") != std::string::npos) {
      return std::string(chat);
    }
  }
  // Titles count in browsers alone, so a document called "Notes - Slack" in an editor is not a
  // chat. A browser page whose host settled nothing still gets here.
  if (!AIChat::browsers().contains(name)) return std::nullopt;
  if (chatTitle.contains(window)) return std::string(chat);
  if (mailTitle.contains(window)) return std::string(mail);
  return std::nullopt;
}

// The title is trimmed first because the patterns are anchored. One token from notPeople discards
// the whole name: "Friends (DM)" yields an empty set, which also turns off the self-label search
// in the reader.
Names peerTokens(std::string_view, std::string_view window) {
  auto name = partnerName(Text::trimSpaces(window));
  if (!name) return {};
  std::vector<std::string> list = tokens(*name);
  for (const auto& t : list) {
    if (notPeople().contains(t)) return {};
  }
  return Names(list.begin(), list.end());
}

// Folds the text and then collects runs of letters; anything else ends a run, so "Jean-Pierre
// O'Neil2" gives "jean", "pierre", "o" and "neil". Text without letters gives an empty list.
std::vector<std::string> tokens(std::string_view text) {
  const icu::UnicodeString folded = Text::toUnicode(Text::fold(text));
  std::vector<std::string> out;
  icu::UnicodeString run;
  auto flush = [&] {
    // Neighbouring separators, as in ", ", would otherwise produce empty tokens.
    if (!run.isEmpty()) out.push_back(Text::toUtf8(run));
    run.remove();
  };
  // Steps by code point, so a letter stored as two UTF-16 units is not torn apart.
  for (int32_t i = 0; i < folded.length(); i = folded.moveIndex32(i, 1)) {
    UChar32 c = folded.char32At(i);
    if (u_isalpha(c)) {
      run.append(c);
    } else {
      flush();
    }
  }
  // The last word has no separator after it to close it.
  flush();
  return out;
}

// Short tokens are left out since particles and initials would match too many people: "Marie de
// Dupont" with account "mdupont" gives "marie", "dupont" and "mdupont". The result is empty when
// both texts are.
Names ownNames(std::string_view fullName, std::string_view account) {
  Names out;
  for (auto text : {fullName, account}) {
    for (auto& t : tokens(text)) {
      if (Text::count(t) >= 3) out.insert(std::move(t));
    }
  }
  return out;
}

namespace {

// The user's passwd entry as (full name, account name); empty texts when it cannot be read.
std::pair<std::string, std::string> account() {
  // getpwuid_r stores the entry's strings in this buffer, so it must live until they have been
  // copied into the result.
  std::vector<char> buffer(16'384);
  passwd entry{};
  passwd* found = nullptr;
  // Both tests are needed: a user without an entry is reported by a zero return and a null result,
  // and an entry too large for the buffer by an error code.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return {};
  }
  return {fullNameOf(found->pw_gecos), found->pw_name ? found->pw_name : ""};
}

}  // namespace

std::string fullUserName() { return account().first; }

// Reads the account anew on each call. If the entry cannot be read, the set is empty and no label
// can match through the account's names.
Names systemNames() {
  auto [fullName, name] = account();
  return ownNames(fullName, name);
}

}  // namespace tidewell::MessageDirection
