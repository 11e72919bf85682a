/*
 * Checks how people, sites, addresses and app names are drawn from a document's fields and text,
 * with no index or file involved. The people tests give plain text and the user's own name, which
 * is left out of the results in either word order. The extract tests pass a whole document built
 * by doc and compare the full list, so the order of the entities, the removal of duplicates and
 * the caps are all part of what is checked.
 */
#include "search/entities.h"

#include <gtest/gtest.h>

#include <string>

namespace tidewell {
namespace {

using Entities::Entity;
using Names = std::vector<std::string>;

// The time stays at its default, since the expected entities do not depend on it.
IndexDoc doc(std::string kind, std::string app, std::string window, std::string url,
             std::string text) {
  return IndexDoc{std::move(kind),   Date{},         std::move(app),
                  std::move(window), std::move(url), std::move(text)};
}

TEST(Entities, PeopleAreKnownFirstNamesWithALastName) {
  const std::string me = "Alice Mary Martin";
  struct Case {
    const char* text;
    Names names;
  };
  // A name is written one way whatever its capitals, so "Claire DUBOIS" and "Claire Dubois" give
  // one entry. An @, a dot or a hyphen right before the name, or an @ right after it, rules it
  // out. The user is known by first and last word only, which is why "Alice Mary" still counts as
  // somebody else.
  const std::vector<Case> cases = {
      {"Call with Claire Dubois about the plan", {"Claire Dubois"}},
      {"Claire DUBOIS wrote, then Claire Dubois replied", {"Claire Dubois"}},
      {"Jean-Marc Leroy and Zyx-Jean Leroy", {"Jean-Marc Leroy"}},
      {"Xyzzy Dubois is no known first name", {}},
      {"Visual Studio, Claire Monday, Hello Claire, Thomas Paris", {}},
      {"@Claire Dubois or mail.Claire Dubois or x-Claire Dubois", {}},
      {"Claire Dubois@x and ClaireDubois", {}},
      {"Claire Claire", {}},
      {"Alice Martin and Martin Alice are me; Alice Mary is not", {"Alice Mary"}},
      {"Élise Lefèvre met Émile ÉTIENNE", {"Élise Lefèvre", "Émile Étienne"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Entities::people(c.text, me), c.names) << c.text;
  }
  // Past the first 6000 UTF-16 units nothing is seen.
  const std::string far = std::string(5995, 'x') + " Claire Dubois";
  // 5995 letters and a blank leave room for four more units, so only "Clai" is seen. With 5980 the
  // name ends at 5994 and is found whole.
  EXPECT_EQ(Entities::people(far, me), Names{});
  EXPECT_EQ(Entities::people(std::string(5980, 'x') + " Claire Dubois", me),
            Names{"Claire Dubois"});
}

TEST(Entities, TheUsersOwnName) {
  EXPECT_TRUE(Entities::isSelf("alice martin", "Alice Mary Martin"));
  EXPECT_TRUE(Entities::isSelf("martin alice", "  Alice  Mary Martin "));
  EXPECT_FALSE(Entities::isSelf("alice mary", "Alice Mary Martin"));
  EXPECT_FALSE(Entities::isSelf("alice", "Alice"));
  EXPECT_FALSE(Entities::isSelf("", ""));
  EXPECT_EQ(Entities::selfTwoWords("Éloïse de la Tour"), "eloise tour");
  EXPECT_EQ(Entities::selfNameSwapped("Éloïse de la Tour"), "tour eloise");
  EXPECT_EQ(Entities::selfTwoWords("Éloïse"), "eloise");
  EXPECT_EQ(Entities::selfNameSwapped("Éloïse"), "eloise");
  // A one-word user name matches nobody, so "Alice Martin" is listed even for a user called Alice.
  EXPECT_EQ(Entities::people("Alice Martin", "Alice"), Names{"Alice Martin"});
}

TEST(Entities, ExtractFindsAppSitesAddressesAndPeople) {
  auto found = Entities::extract(
      doc("screen", "Firefox", "Claire Dubois - Inbox", "https://www.Example.com/a?b",
          "Write to Bob@Mail.com and bob@mail.com, see https://example.com/x and "
          "http://docs.rs/y) and https://x"),
      "Nobody Here");
  const std::vector<Entity> expected = {{"app", "Firefox"},
                                        {"site", "example.com"},
                                        {"email", "bob@mail.com"},
                                        {"site", "docs.rs"},
                                        {"person", "Claire Dubois"}};
  EXPECT_EQ(found, expected);

  // The app of an audio document is not reported, and an address without a host gives no site.
  EXPECT_EQ(Entities::extract(doc("audio", "Zoom", "", "not a url", "hello"), ""),
            std::vector<Entity>{});
  EXPECT_EQ(Entities::extract(doc("screen", "", "", "mailto:a", ""), ""), std::vector<Entity>{});
}

TEST(Entities, ExtractCapsAddressesAndLinks) {
  std::string text;
  for (int i = 0; i < 12; ++i) text += "user" + std::to_string(i) + "@corp.io ";
  for (int i = 0; i < 8; ++i) text += "https://host" + std::to_string(i) + ".org/p ";
  const auto found = Entities::extract(doc("note", "", "", "", text), "");
  std::vector<Entity> expected;
  // Of 12 addresses the first ten are kept and of 8 links the first six, each kind with a cap of
  // its own.
  for (int i = 0; i < 10; ++i)
    expected.push_back({"email", "user" + std::to_string(i) + "@corp.io"});
  for (int i = 0; i < 6; ++i) expected.push_back({"site", "host" + std::to_string(i) + ".org"});
  EXPECT_EQ(found, expected);
}

TEST(Entities, FoldedForm) {
  EXPECT_EQ(Entities::folded("  Ça VA Été\n"), "ca va ete");
  EXPECT_EQ(Entities::notNames().size(), 388u);
}

}  // namespace
}  // namespace tidewell
