/*
 * Checks how MessageDirection judges the name labels found beside messages. isOwn accepts the
 * person's own names, nearOwn reports labels that only come close to them, plausible decides
 * whether a label could be a name at all, and canonical strips text stuck to its front. confusable
 * and editDistance are tested on plain string pairs. Most cases are table rows, with the label
 * printed on failure.
 */
#include <gtest/gtest.h>

#include "privacy/message_direction.h"

namespace tidewell {
namespace {

namespace MD = MessageDirection;
using Names = MD::Names;

// Own names are given as separate lower-case words, while the labels tested against them keep
// their capitals.
const Names kMarie = {"marie", "dupont"};

TEST(AuthorNames, OwnNames) {
  // A label may hold just part of the own names, or an initial, but a foreign word spoils it:
  // Marie Durand fails although marie matches. You and Moi pass with no names given, yet you too
  // does not.
  const std::tuple<const char*, Names, bool> cases[] = {
      {"You", {}, true},
      {"Moi", {}, true},
      {"you too", {}, false},
      {"Marie Dupont", kMarie, true},
      {"M. Dupont", kMarie, true},
      {"Dupont", kMarie, true},
      {"Marie Durand", kMarie, false},
      {"Dupomt", kMarie, true},  // n/m slip, both longer than 5 characters
      {"Marle", kMarie, false},  // "marie" has only 5 characters
      {"", kMarie, false},
      {"Marie", {}, false},
  };
  for (const auto& [name, names, own] : cases) EXPECT_EQ(MD::isOwn(name, names), own) << name;
}

TEST(AuthorNames, ConfusionsAndDistances) {
  // Two words are confusable when they have the same length and differ in one position by a
  // look-alike pair, here n and m.
  EXPECT_TRUE(MD::confusable("anne", "amne"));
  EXPECT_TRUE(MD::confusable("bob", "hob"));
  EXPECT_FALSE(MD::confusable("anne", "anna"));
  EXPECT_FALSE(MD::confusable("anne", "ann"));
  // Equal words are not confusable, so a caller that wants both must test equality as well.
  EXPECT_FALSE(MD::confusable("anne", "anne"));
  EXPECT_FALSE(MD::confusable("anne", "amme"));  // two positions
  EXPECT_EQ(MD::editDistance("", "abc"), 3u);
  EXPECT_EQ(MD::editDistance("kitten", "sitting"), 3u);
  // Dropping the t and turning n into e makes two edits.
  EXPECT_EQ(MD::editDistance("martin", "marie"), 2u);
  EXPECT_EQ(MD::editDistance("\xC3\xA9lo", "elo"), 1u);  // one character, two bytes
}

TEST(AuthorNames, NearOwnNames) {
  const Names dupont = {"dupont"};
  EXPECT_TRUE(MD::nearOwn("Dupond", dupont));
  // An exact own name is not near: isOwn covers that case, and the two answers stay distinct.
  EXPECT_FALSE(MD::nearOwn("Dupont", dupont));
  EXPECT_FALSE(MD::nearOwn("Duval", dupont));
  // Nearness is judged word by word: the full label is far from marie, but martin is two edits
  // away.
  EXPECT_TRUE(MD::nearOwn("Alice Martin", kMarie));
  EXPECT_FALSE(MD::nearOwn("Kevin Osei", kMarie));
  EXPECT_FALSE(MD::nearOwn("Mari", Names{"mar"}));  // own name under 4 characters
}

TEST(AuthorNames, PlausibleLabels) {
  // The second column is the whole argument: alice is refused without it and accepted with it,
  // while al and Lunch are refused even so. A lower-case de may stand between capitalised words
  // but not open the label.
  const std::tuple<const char*, bool, bool> cases[] = {
      {"Alice", false, true},
      {"ALICE", false, false},
      {"BOB", false, true},
      {"alice", false, false},
      {"alice", true, true},
      {"al", true, false},
      {"Tuesday", false, false},
      {"Lunch", true, false},
      {"Charles de Gaulle", false, true},
      {"de Gaulle", false, false},
      {"Kevin osei", false, false},
      {"John Smith Jones Brown Lee", false, false},
      {"jdoe_42", false, true},
      {"j.d", false, true},
      {"j1", false, false},
      {"MyProjectPlanDraft", false, false},
      {"McDonald", false, true},
      {"alice2b", true, true},
      {"", false, false},
      {"You", false, true},
  };
  for (const auto& [label, whole, ok] : cases) {
    // The flag is printed too because alice appears twice, differing only in it.
    EXPECT_EQ(MD::plausible(label, whole, kMarie), ok) << label << " whole=" << whole;
  }
}

TEST(AuthorNames, CleanForms) {
  // Jonathan is left out on purpose of the table: seenJonathan must be split by its change of case
  // alone.
  const Names known = {"Marie Dupont", "Paul", "jd_42"};
  // The number says how much was cut from the front, in characters: the accented prefix before
  // Paul counts 3, though it takes 5 bytes.
  const std::pair<const char*, MD::Canonical> cases[] = {
      {"Reply Marie Dupont", {"Marie Dupont", 6}},
      {"Re: Reply Marie Dupont", {"Marie Dupont", 10}},
      {"seenPaul", {"Paul", 4}},
      {"seenJonathan", {"Jonathan", 4}},
      {"Paul", {"Paul", 0}},
      {"SEENPaul", {"SEENPaul", 0}},  // no lower-case letter before the known label
      {"xxjd_42", {"jd_42", 2}},      // a handle needs no case change
      {"abJohn", {"abJohn", 0}},      // capitalised tail before position 3
      {"\xC3\xA9t\xC3\xA9Paul", {"Paul", 3}},
      {"Kevin Osei", {"Kevin Osei", 0}},
  };
  for (const auto& [label, clean] : cases) EXPECT_EQ(MD::canonical(label, known), clean) << label;
}

}  // namespace
}  // namespace tidewell
