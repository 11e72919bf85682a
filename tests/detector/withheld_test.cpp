/*
 * Checks the record of withheld frame ids, which is kept on disk as two lists, secret and unknown.
 * A pass calls record, which merges its findings with the stored lists, drops ids no longer cited
 * and moves a damaged file aside first. known joins that file with the secret frames of the saved
 * timeline, while check looks at a frame's text and remembers the verdict in memory. Tests that
 * touch the disk each work in a temporary support directory.
 */
#include "detector/withheld.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "day/config.h"
#include "day/timeline.h"
#include "recorder/screenpipe_client.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using FrameIds = std::vector<int64_t>;

// Tells a missing file from an empty record, which load alone might not: with nothing left to
// store, record has to remove the file.
std::optional<Withheld::Record> onDisk() {
  if (!std::filesystem::exists(Withheld::path())) return std::nullopt;
  return Withheld::load();
}

TEST(Withheld, RecordKeepsCitedSecretsAndOnlyThisPassUnknowns) {
  // keeping holds the ids still cited. A stored secret stays only if it is among them: of 3 and 9
  // with keeping {9}, 9 is left. Stored unknowns go even when cited, as 4 does. An id found both
  // secret and unknown in one pass is stored as secret only, like 5, but a stored secret that is
  // unknown this time is listed in both, like 7.
  struct Case {
    const char* name;
    std::optional<std::string> before;
    FrameIds secret, unknown;
    std::set<int64_t> keeping;
    std::optional<Withheld::Record> after;
  };
  const std::vector<Case> cases = {
      {"nothing left removes the file",
       R"({"secret":[1],"unknown":[2]})",
       {},
       {},
       {},
       std::nullopt},
      {"fresh file", std::nullopt, {5}, {5, 6}, {5, 6}, Withheld::Record{{5}, {6}}},
      {"uncited secrets leave",
       R"({"secret":[3,9],"unknown":[]})",
       {},
       {},
       {9},
       Withheld::Record{{9}, {}}},
      {"stored unknowns are replaced", R"({"secret":[],"unknown":[4]})", {}, {}, {4}, std::nullopt},
      {"an id may be both",
       R"({"secret":[7],"unknown":[]})",
       {},
       {7},
       {7},
       Withheld::Record{{7}, {7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so the file left by one isn't the starting point of the next.
    testkit::TempSupport support;
    if (c.before) testkit::writeFile(Withheld::path(), *c.before);
    Withheld::record(c.secret, c.unknown, c.keeping);
    EXPECT_EQ(onDisk(), c.after);
  }
}

TEST(Withheld, EachListIsReadOnItsOwn) {
  testkit::TempSupport support;
  // One bad entry, such as 8.5 or a number too large for int64_t, empties its own list and leaves
  // the other readable. A file that is cut short, or isn't an object, gives two empty lists.
  struct Case {
    const char* file;
    Withheld::Record stored;
  } cases[] = {
      {R"({"secret":[8]})", {{8}, {}}},
      {R"({"unknown":[9]})", {{}, {9}}},
      {R"({"secret":[8],"unknown":"x"})", {{8}, {}}},
      {R"({"secret":[8.5],"unknown":[9]})", {{}, {9}}},
      {R"({"secret":[18446744073709551615],"unknown":[9]})", {{}, {9}}},
      {R"([8])", {}},
      {R"({"secret":[8)", {}},
  };
  for (const Case& c : cases) {
    testkit::writeFile(Withheld::path(), c.file);
    EXPECT_EQ(Withheld::stored(), c.stored) << c.file;
    // The sizes may be added because no case lists an id twice and no timeline with secret frames
    // is saved here.
    EXPECT_EQ(Withheld::known().size(), c.stored.secret.size() + c.stored.unknown.size());
  }
}

TEST(Withheld, ADamagedFileIsMovedAsideAndReplaced) {
  struct Case {
    const char* file;
    Withheld::Record after;  // the readable secret list is kept
  } cases[] = {
      {R"({"secret":[8],"unknown":"x"})", {{8}, {11}}},
      {R"({"secret":[8)", {{}, {11}}},
      {R"([8])", {{}, {11}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    testkit::TempSupport support;
    testkit::writeFile(Withheld::path(), c.file);
    std::vector<std::string> logged;
    // Both 8 and 11 are cited, so 8 is missing afterwards only where it couldn't be read from the
    // damaged file.
    Withheld::record({}, {11}, {8, 11}, [&](const std::string& line) { logged.push_back(line); });
    EXPECT_EQ(onDisk(), c.after);
    const auto bad = std::filesystem::path(Withheld::path().string() + ".bad");
    EXPECT_EQ(testkit::readFile(bad), c.file);
    // The copy may hold the same ids as the record, so its mode has to be exactly read and write
    // for the owner.
    EXPECT_EQ(std::filesystem::status(bad).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(logged, std::vector<std::string>{"withheld frames: damaged file kept as "
                                               "withheld-frames.json.bad"});
    // Later passes record again.
    Withheld::record({12}, {}, {12});
    EXPECT_EQ(onDisk(), (Withheld::Record{{12}, {}}));
  }
}

// A second damage is kept beside the copy of the first; a file another writer (a
// second copy of Tidewell) made while the damaged one was kept aside is not replaced:
// the record is made again on it.
TEST(Withheld, ADamageIsKeptBesideEarlierCopiesAndAFileMadeMeanwhileStays) {
  testkit::TempSupport support;
  const std::filesystem::path bad = Withheld::path().string() + ".bad";
  testkit::writeFile(Withheld::path(), "[8]");
  // This first damage takes the name ending in .bad, so the second one below has to find another,
  // .bad.1, and leave the first copy untouched.
  Withheld::record({}, {11}, {8, 11});
  testkit::writeFile(Withheld::path(), R"({"secret":[8)");
  std::vector<std::string> logged;
  Withheld::record({}, {12}, {7, 8, 12}, [&](const std::string& line) {
    logged.push_back(line);
    // The line is logged after the damaged file was moved away and before the new one is written,
    // which makes it the place to act as the other writer. The 7 in the result can only come from
    // this file; the 8 of the damaged one is gone.
    if (logged.size() == 1) testkit::writeFile(Withheld::path(), R"({"secret":[7],"unknown":[]})");
  });
  EXPECT_EQ(logged, std::vector<std::string>{"withheld frames: damaged file kept as "
                                             "withheld-frames.json.bad.1"});
  EXPECT_EQ(onDisk(), (Withheld::Record{{7}, {12}}));
  EXPECT_EQ(testkit::readFile(bad), "[8]");
  EXPECT_EQ(testkit::readFile(bad.string() + ".1"), R"({"secret":[8)");
}

TEST(Withheld, KnownJoinsTheFileAndTheTimelinesSecretFrames) {
  testkit::TempSupport support;
  EXPECT_TRUE(Withheld::known().empty());
  Timeline timeline;
  // known reads the timeline from disk, so the frame counts only once save has run.
  timeline.secretFrames = FrameIds{40};
  timeline.save();
  EXPECT_EQ(Withheld::known(), (std::set<int64_t>{40}));
  testkit::writeFile(Withheld::path(), R"({"secret":[41],"unknown":[42]})");
  EXPECT_EQ(Withheld::known(), (std::set<int64_t>{40, 41, 42}));
}

TEST(Withheld, CheckRemembersReadVerdictsButNotMissingText) {
  ScreenpipeClient client{Config{}};
  int lookups = 0;
  std::optional<std::string> text;
  // Replaces the real lookup. The counter shows whether check asked again or answered from memory.
  client.frameTextOverride = [&](int64_t, Date) {
    ++lookups;
    return text;
  };
  EXPECT_EQ(Withheld::check(9001, Date{}, client), std::nullopt);
  EXPECT_EQ(Withheld::check(9001, Date{}, client), std::nullopt);
  // A text that can't be had yet isn't a verdict. Both calls had to ask, so a frame whose text
  // turns up later is still judged.
  EXPECT_EQ(lookups, 2);
  text = "export OPENAI_API_KEY=sk-proj-abcdefghijklmnopqrstuvwxyz0123456789";
  EXPECT_EQ(Withheld::check(9001, Date{}, client), true);
  text = "nothing here";
  // The text is harmless by now, but the answer stays true without a third question to the client:
  // the first verdict on a frame id holds.
  EXPECT_EQ(Withheld::check(9001, Date{}, client), true);
  EXPECT_EQ(lookups, 3);
  EXPECT_EQ(Withheld::remembered(9001), true);
  // The memory is reached through static calls and goes by frame id, so a new verdict needs an id
  // not used before. A false one is remembered as well.
  EXPECT_EQ(Withheld::check(9002, Date{}, client), false);
  EXPECT_EQ(Withheld::remembered(9002), false);
}

}  // namespace
}  // namespace tidewell
