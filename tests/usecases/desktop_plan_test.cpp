/*
 * Tests how a Desktop tidy is proposed: the files are scanned, screenshots get folders by month,
 * the rest is listed in a prompt for the model, and its reply is checked before it becomes
 * folders. The first tests call these steps one by one on lists of files made in memory. The later
 * ones run the whole plan on a temporary Desktop with a scripted model and a fixed clock, and look
 * at the saved item. They also cover a model that fails, which leads to folders by file type, and
 * a stop, which saves nothing.
 */
#include "usecases/desktop_plan.h"

#include <gtest/gtest.h>

#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/json_io.h"
#include "common/transport_error.h"
#include "day/today_store.h"
#include "fakes/scripted_llm.h"
#include "fixtures.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"
#include "usecases/use_cases.h"

namespace tidewell {
namespace {

using namespace usecase_test;
using DesktopTidy::File;
using testkit::ScopedEnv;
using testkit::TempDir;
using testkit::TempSupport;
using testkit::writeFile;

std::vector<File> files(std::vector<std::string> names) {
  std::vector<File> out;
  for (auto& n : names) out.push_back({n, {}, {}, false});
  return out;
}

std::vector<std::string> groupNames(const std::vector<UseCase::Group>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) out.push_back(g.name);
  return out;
}

TEST(DesktopPlanChecks, CleanFolderNames) {
  // Leading dots go, and a slash, colon or tab turns into a space, with runs of spaces made one.
  // The length is cut to 40, and a name with nothing left gives none.
  EXPECT_EQ(DesktopTidy::cleanName("..Taxes/2026"), "Taxes 2026");
  EXPECT_EQ(DesktopTidy::cleanName("  Client:\tAcme \n"), "Client Acme");
  EXPECT_EQ(DesktopTidy::cleanName(std::string(50, 'x')), std::string(40, 'x'));
  EXPECT_FALSE(DesktopTidy::cleanName(" ../ "));
  // Dots and spaces alternate here: in ". .etc", dropping the first dot and then the space brings
  // another dot to the front, so one pass is not enough. Apply refuses folder names that start
  // with a dot.
  for (const char* dots : {" ./. ", ". .etc", ".. . ..", "\u00A0..  ."}) {
    const auto name = DesktopTidy::cleanName(dots);
    EXPECT_TRUE(!name || (*name)[0] != '.') << dots;
  }
}

TEST(DesktopPlanChecks, AcceptOnlyDistinctNamedFoldersOfKnownFiles) {
  // The numbers f1 to f6 follow this order, so f3 is c.pdf, while the sixth file is itself named
  // "F3". Shot.png is on the Desktop but not offered, and its name still cannot become a folder.
  const auto offered = files({"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf", "F3"});
  DesktopTidy::Scan scan{"/d", offered};
  scan.files.push_back({"Shot.png", {}, {}, true});
  const std::string reply = R"({"folders":[
    {"name":"Documents","files":["f1","f2"]},
    {"name":"shot.PNG","files":["f1","f2"]},
    {"name":"Taxes","why":")" +
                            std::string(130, 'w') + R"(","files":["f3", 3, " f3 ","f1"]},
    {"name":"Solo","files":["f4"]},
    {"name":"Claimed","files":["f1","f4"]},
    {"name":"Caps","files":["F3","f5", "f99", "x"]}
  ]})";
  auto groups = DesktopTidy::validate(reply, offered, scan);
  // Documents and shot.PNG are dropped and claim nothing, so Taxes can still have f1. Solo has one
  // file, and Claimed keeps only f4 once f1 is gone to Taxes; a folder needs two.
  ASSERT_EQ(groupNames(groups), (std::vector<std::string>{"Taxes", "Caps"}));
  // The entries "f3", 3 and " f3 " all mean c.pdf, which is listed once. The order is the reply's.
  EXPECT_EQ(groups[0].files, (std::vector<std::string>{"c.pdf", "a.pdf"}));
  EXPECT_EQ(groups[0].why, std::string(120, 'w'));
  // An exact file name wins over a number that differs in case: "F3" is the file of that name, not
  // c.pdf. The entries "f99" and "x" match nothing and are passed over.
  EXPECT_EQ(groups[1].files, (std::vector<std::string>{"F3", "e.pdf"}));
  EXPECT_FALSE(groups[1].why);
  // A reply that cannot be used gives no folders and does not throw.
  EXPECT_TRUE(DesktopTidy::validate("no json here", offered, scan).empty());
  EXPECT_TRUE(DesktopTidy::validate(R"({"folders":"x"})", offered, scan).empty());
}

TEST(DesktopPlanChecks, ReadAtMostEightFolders) {
  std::vector<std::string> names;
  std::string reply = R"({"folders":[)";
  for (int i = 0; i < 10; ++i) {
    names.push_back("p" + std::to_string(2 * i) + ".txt");
    // Folder i gets the numbers 2i+1 and 2i+2, so the last one has 19 and 20. All ten are well
    // formed and share no file, which leaves the limit as the only reason to drop two.
    names.push_back("p" + std::to_string(2 * i + 1) + ".txt");
    reply += std::string(i ? "," : "") + R"({"name":"Project )" + std::to_string(i) +
             R"(","files":[)" + std::to_string(2 * i + 1) + "," + std::to_string(2 * i + 2) + "]}";
  }
  reply += "]}";
  const auto offered = files(names);
  EXPECT_EQ(DesktopTidy::validate(reply, offered, {"/d", offered}).size(), 8u);
}

TEST(DesktopPlanChecks, ScreenshotsGoIntoFoldersOfTheirMonth) {
  // The month depends on the time zone: fourteen hours ahead of UTC, 31 March 10:00 would already
  // be 1 April.
  ScopedEnv tz("TZ", "UTC");
  std::vector<File> shots = {{"s1", {}, *Clock::parse("2026-03-10T10:00:00Z"), true},
                             {"other", {}, *Clock::parse("2026-03-10T10:00:00Z"), false},
                             {"s2", {}, *Clock::parse("2026-04-02T10:00:00Z"), true},
                             {"s3", {}, *Clock::parse("2025-03-31T10:00:00Z"), true}};
  auto groups = DesktopTidy::screenshotFolders(shots);
  // The folders are sorted by name, not by date, so April 2026 comes before March 2025. One
  // screenshot is enough for a folder, unlike in the model's reply.
  EXPECT_EQ(groupNames(groups),
            (std::vector<std::string>{"Screenshots April 2026", "Screenshots March 2025",
                                      "Screenshots March 2026"}));
  EXPECT_EQ(groups[0].why, "Screenshots and screen recordings");
}

TEST(DesktopPlanChecks, ByTypeAndMerging) {
  auto types = DesktopTidy::byType(files({"a.PDF", "b.txt", "c.png", "d.zip", "e.tgz", "f"}));
  // The extension's case does not matter, so a.PDF and b.txt make Documents. The single image gets
  // no folder, nor does the file without an extension.
  EXPECT_EQ(groupNames(types), (std::vector<std::string>{"Documents", "Archives and installers"}));
  EXPECT_EQ(types[0].why, "By file type");
  EXPECT_TRUE(DesktopTidy::byType(files({"a.pdf", "b.png"})).empty());

  // Names that differ only in case are one folder. The first spelling and reason stay, and b,
  // listed in both, appears once.
  auto m = DesktopTidy::merged({{"Acme", "first", {"a", "b"}},
                                {"Other", std::nullopt, {"c", "d"}},
                                {"ACME", "second", {"b", "e"}}});
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].name, "Acme");
  EXPECT_EQ(m[0].why, "first");
  EXPECT_EQ(m[0].files, (std::vector<std::string>{"a", "b", "e"}));
}

TEST(DesktopPlanChecks, PromptNumbersTheFilesAndMasksThem) {
  ScopedEnv tz("TZ", "UTC");
  std::vector<File> offered = {
      {"mail lea@example.com.txt", *Clock::parse("2026-03-03T10:00:00Z"), {}, false}};
  const std::string p = DesktopTidy::prompt(offered, "");
  // Searching backwards from position 0 tests that the prompt starts with this text. The local
  // part of the mail address is masked before the name goes to the model.
  EXPECT_EQ(p.rfind("<recent_work>\n(nothing captured)\n</recent_work>\n\n<desktop_files>\n"
                    "f1 · mail l***@example.com.txt · modified 2026-03-03\n</desktop_files>\n\n"
                    "Group these files into 2 to 7 folders. Rules:\n",
                    0),
            0u)
      << p;
  EXPECT_NE(p.find("\nReply: {\"folders\":[{\"name\":\"…\",\"why\":\"one short reason\","
                   "\"files\":[\"f1\",\"f7\", …]}]}"),
            std::string::npos);
  EXPECT_EQ(p.back(), '}');
}

TEST(DesktopPlanChecks, CapturedTextStaysInsideItsBlock) {
  for (const std::string& hostile : hostileTexts()) {
    const auto offered = files({hostile + ".txt", "notes.txt"});
    const std::string p = DesktopTidy::prompt(offered, "- item: " + hostile);
    // Two tags mean one opening and one closing: text in a file name or in the recent work may
    // neither end its block early nor open another.
    EXPECT_EQ(tagsNamed(p, "recent_work"), 2u) << p;
    EXPECT_EQ(tagsNamed(p, "desktop_files"), 2u) << p;
    EXPECT_EQ(tagsNamed(p, "captured_today") + tagsNamed(p, "unfinished_items"), 0u) << p;
    // The file is listed on one line, and the name as shown there still names it.
    const size_t from = p.find("\nf1 · ") + std::string_view("\nf1 · ").size();
    // Searches backwards from the second file's line, because the name may itself contain the
    // words that separate it from the date.
    const size_t to = p.rfind(" · modified", p.find("\nf2 · "));
    ASSERT_LT(from, to) << p;
    const std::string shown = p.substr(from, to - from);
    EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
    const Json reply = {{"folders", {{{"name", "Work"}, {"files", {shown, "f2"}}}}}};
    const auto groups = DesktopTidy::validate(reply.dump(), offered, {"/d", offered});
    ASSERT_EQ(groups.size(), 1u) << shown;
    // The reply used the name as shown, and the group must hold the real one, since that is the
    // name of the file to move.
    EXPECT_EQ(groups[0].files, (std::vector<std::string>{hostile + ".txt", "notes.txt"}));
  }
}

TEST(DesktopPlanChecks, ANameShownForTwoFilesNamesNeither) {
  const auto offered =
      files({"Call 06 12 34 56 78.txt", "Call 06 99 88 77 78.txt", "notes.txt", "plan.txt"});
  const std::string p = DesktopTidy::prompt(offered, "");
  const auto shownAt = [&p](const std::string& number) {
    const size_t from = p.find("\n" + number + " · ") + number.size() + 4;
    return p.substr(from, p.find(" · modified", from) - from);
  };
  const std::string shown = shownAt("f1");
  ASSERT_EQ(shown, shownAt("f2")) << p;  // the phone numbers are masked alike
  ASSERT_EQ(shown.find("12 34"), std::string::npos) << shown;
  const Json reply = {
      {"folders", {{{"name", "Work"}, {"files", {shown, "notes.txt", "plan.txt"}}}}}};
  const auto groups = DesktopTidy::validate(reply.dump(), offered, {"/d", offered});
  // The shared name could mean either file, so the entry is dropped and neither is guessed. The
  // other two are enough to keep the folder.
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].files, (std::vector<std::string>{"notes.txt", "plan.txt"}));
}

class DesktopPlan : public ::testing::Test {
 protected:
  DesktopPlan() {
    // The members are set up before this body runs, so the item is saved into the temporary
    // support folder.
    TodayStore::shared().save(makeFile({item()}));
    UseCases::setLog([this](const std::string& line) { logged.push_back(line); });
    UseCases::setClock([this] { return now; });
  }
  ~DesktopPlan() override {
    UseCases::setLog([](const std::string&) {});
    // The clock and the log are shared by the process and capture this fixture, so both are
    // replaced before it goes.
    UseCases::setClock(Clock::now);
  }
  static Item item() {
    Item i = useCaseItem("uc-desktop-1", ItemKind::desktop, "planning");
    i.run = tidewell::Run{};
    i.run->progress = 0.05;
    return i;
  }
  void add(const std::string& name, const char* created = nullptr) {
    writeFile(desktop / name, "x");
    if (created) setModified(desktop / name, *Clock::parse(created));
  }
  DesktopTidy::BackendSource source() {
    // The scripted model is a member of the fixture, so the shared pointer gets a deleter that
    // does nothing; the usual one would free memory it does not own.
    return [this] { return std::shared_ptr<const LLMBackend>(&llm, [](const LLMBackend*) {}); };
  }
  Item planned() { return *TodayStore::shared().item("uc-desktop-1"); }

  TempSupport support;
  TempDir desktop;
  ScopedEnv desk{"TIDEWELL_DESKTOP_DIR", desktop.path().string()};
  ScopedEnv tz{"TZ", "UTC"};
  // A second before midnight: the dump folder is named after this day.
  Date now = *Clock::parse("2026-03-04T23:59:59Z");
  fakes::ScriptedLLM llm;
  std::vector<std::string> logged;
};

TEST_F(DesktopPlan, RecordsScreenshotModelAndDumpFolders) {
  add("Screenshot 1.png");
  add("acme-offer.pdf");
  add("acme-logo.png");
  add("random.bin");
  // The screenshot is not offered to the model, so f1 is acme-logo.png and f2 is acme-offer.pdf.
  // No entry names random.bin, which goes to the dump folder.
  llm.reply(R"({"folders":[{"name":"Client Acme","why":"Acme work","files":["f2","f1"]}]})");
  DesktopTidy::plan("uc-desktop-1", {}, source());

  Item it = planned();
  EXPECT_EQ(it.status, "shipped");
  EXPECT_EQ(it.who, "agent");
  EXPECT_EQ(it.run->progress, 1);
  EXPECT_EQ(it.run->left_min, 0);
  ASSERT_TRUE(it.usecase->groups);
  const auto& groups = *it.usecase->groups;
  ASSERT_EQ(groups.size(), 3u);
  // Only the start is compared: the file is written at the real time, not the fixture's, so its
  // month changes from run to run.
  EXPECT_EQ(groups[0].name.rfind("Screenshots ", 0), 0u);
  EXPECT_EQ(groups[0].files, (std::vector<std::string>{"Screenshot 1.png"}));
  EXPECT_EQ(groups[1].name, "Client Acme");
  EXPECT_EQ(groups[1].files, (std::vector<std::string>{"acme-offer.pdf", "acme-logo.png"}));
  EXPECT_EQ(groups[2].name, "Dump 2026-03-04");
  EXPECT_EQ(groups[2].files, (std::vector<std::string>{"random.bin"}));
  EXPECT_EQ(it.usecase->state, "planned");
  // One screenshot, two files from the model and one in the dump make 4 files in 3 folders.
  EXPECT_EQ(it.usecase->note, "4 files → 3 folders. Nothing has moved yet.");
  EXPECT_EQ(it.usecase->count, 4);
  EXPECT_EQ(it.usecase->target, desktop.path().string());
  ASSERT_TRUE(it.deliverable);
  EXPECT_EQ(testkit::readFile(it.deliverable->path), it.deliverable->markdown);
  EXPECT_NE(it.deliverable->markdown->find("## Client Acme (2)\n_Acme work_\n"), std::string::npos);
  ASSERT_EQ(llm.calls().size(), 1u);
  EXPECT_EQ(llm.calls()[0].maxTokens, 2500);
}

TEST_F(DesktopPlan, FallsBackToFileTypesWhenTheModelFails) {
  add("a.pdf");
  add("b.pdf");
  add("c.png");
  llm.fail(TransportError("connection refused", false));
  DesktopTidy::plan("uc-desktop-1", {}, source());
  // The two PDFs make a type folder; the single image does not and falls to the dump.
  EXPECT_EQ(groupNames(*planned().usecase->groups),
            (std::vector<std::string>{"Documents", "Dump 2026-03-04"}));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "desktop: Claude unavailable (network), folders by type");
}

TEST_F(DesktopPlan, OnlyScreenshotsAskNoModelAndAnEmptyDesktopFails) {
  // The failure on an empty Desktop does not use up the item: the same id is planned again once a
  // file is there.
  EXPECT_THROW(DesktopTidy::plan("uc-desktop-1", {}, source()), EngineError);
  add("Screenshot 1.png");
  DesktopTidy::plan("uc-desktop-1", {}, source());
  ASSERT_EQ(planned().usecase->groups->size(), 1u);
  EXPECT_TRUE(llm.calls().empty());
}

TEST_F(DesktopPlan, AStopDuringTheModelCallSavesNothing) {
  add("a.pdf");
  add("b.pdf");
  llm.fail(Cancelled());
  // A stop must not be taken for a failed model: the fallback would put these two PDFs into
  // Documents and save a plan the user had stopped.
  EXPECT_THROW(DesktopTidy::plan("uc-desktop-1", {}, source()), Cancelled);
  EXPECT_FALSE(planned().deliverable);
  EXPECT_EQ(planned().usecase->state, "planning");
}

}  // namespace
}  // namespace tidewell
