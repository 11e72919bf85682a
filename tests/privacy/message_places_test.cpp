/*
 * Checks how a place is recognised as chat or mail, and how names are taken from window titles and
 * the user account. Names are compared as lower-case tokens without accents, so the token rules
 * tested here also shape the partner and own-name results.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "privacy/message_direction.h"

namespace tidewell {
namespace {

namespace MD = MessageDirection;
using Names = MD::Names;

TEST(MessagePlaces, KindOfAPlace) {
  struct Case {
    const char* app;
    const char* window;
    const char* url;
    std::optional<std::string> kind;
  };
  // The app name ignores case but not a leading space, and it wins over the URL: Mail showing a
  // Slack address is still mail. A host must match at a dot, so acme.slack.com counts and
  // notslack.com does not. Titles count for browsers, not for TextEdit.
  const Case cases[] = {
      {"Slack", "anything", "", "chat"},
      {"SLACK", "", "", "chat"},
      {" Slack", "", "", std::nullopt},
      {"Mail", "Inbox", "https://app.slack.com", "mail"},
      {"Thunderbird", "", "", "mail"},
      {"Google Chrome", "", "https://acme.slack.com/client/T1", "chat"},
      {"Google Chrome", "", "https://notslack.com/x", std::nullopt},
      {"Safari", "", "https://outlook.office.com/mail/", "mail"},
      {"Safari", "Feed | LinkedIn", "https://www.linkedin.com/messaging/thread/1", "chat"},
      {"Safari", "Feed | LinkedIn", "https://www.linkedin.com/feed", std::nullopt},
      {"Safari", "Project sync - Slack", "https://www.linkedin.com/feed", "chat"},
      {"Firefox", "Project sync - Slack", "", "chat"},
      {"TextEdit", "Project sync - Slack", "", std::nullopt},
      {"Arc", "Inbox (3) - Gmail", "", "mail"},
      {"google-chrome", "Inbox (3) — Gmail — Google Chrome", "", "mail"},
      {"Arc", "Gmail tips and tricks", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MD::kind(c.app, c.window, c.url), c.kind) << c.app << " | " << c.window;
  }
}

TEST(MessagePlaces, DirectMessagePartners) {
  // An empty set means no partner was found: "@42" has no letters to make a token from, and
  // "@Friends" is not taken as a person.
  const std::pair<const char*, Names> cases[] = {
      {"@alice - Discord", {"alice"}},
      {"  @Bob Stone - Discord\t", {"bob", "stone"}},
      {"Chat | \xC3\x89lodie Martin | Microsoft Teams", {"elodie", "martin"}},
      {"Marie (DM) - Acme - Slack", {"marie"}},
      {"Messages (DM)", {}},
      {"@Friends - Discord", {}},
      {"general - Acme - Slack", {}},
      {"@42 - Discord", {}},
  };
  for (const auto& [title, tokens] : cases)
    EXPECT_EQ(MD::peerTokens("Slack", title), tokens) << title;
}

TEST(MessagePlaces, NameTokens) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"Jean-Luc O'Brien", {"jean", "luc", "o", "brien"}},
      {"bob2", {"bob"}},
      {"2024 42", {}},
      {"", {}},
      {"\xC3\x89LODIE e\xCC\x81ve", {"elodie", "eve"}},  // precomposed and combining accents
      {"Stra\xC3\x9F"
       "e",
       {"strasse"}},
  };
  for (const auto& [text, tokens] : cases) EXPECT_EQ(MD::tokens(text), tokens) << text;
}

TEST(MessagePlaces, OwnNamesKeepTokensOfThreeCharacters) {
  // "Li" is dropped for having two letters, while "mli" comes from the second argument and is long
  // enough.
  EXPECT_EQ(MD::ownNames("Marie-\xC3\x88ve Li", "mli"), (Names{"marie", "eve", "mli"}));
  EXPECT_EQ(MD::ownNames("", ""), Names{});
  // From the account: every token comes from the passwd entry's names.
  passwd* entry = ::getpwuid(::getuid());
  // A null entry has to stop the test here, since pw_name is read from it below.
  ASSERT_NE(entry, nullptr);
  const Names mine = MD::systemNames();
  for (const auto& t : MD::tokens(entry->pw_name)) {
    if (t.size() >= 3) {
      EXPECT_TRUE(mine.contains(t)) << t;
    }
  }
}

}  // namespace
}  // namespace tidewell
