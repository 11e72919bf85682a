#include "usecases/desktop_manifest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/json_io.h"
#include "fixtures.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using DesktopTidy::Manifest;
using testkit::readFile;
using testkit::TempDir;
using testkit::TempSupport;
using testkit::writeFile;

TEST(DesktopManifest, IsWrittenWithSortedKeysAndPlainSlashesAndReadsBack) {
  TempSupport support;
  Manifest m{
      "/home/me/Desktop",
      "2026-03-04T09:05:00+01:00",
      {"/home/me/Desktop/Invoices"},
      {{"/home/me/Desktop/a.pdf", "/home/me/Desktop/Invoices/a.pdf", 18446744073709551615ull, true},
       {"/home/me/Desktop/b.pdf", "/home/me/Desktop/Invoices/b.pdf", std::nullopt, false}},
      {"locked.docx"}};
  const auto url = DesktopTidy::manifestURL("uc-desktop-1");
  EXPECT_EQ(url, support / "usecases/uc-desktop-1-manifest.json");
  DesktopTidy::saveManifest(m, url);
  const std::string text = readFile(url);
  EXPECT_EQ(text.find("\\/"), std::string::npos);
  auto at = [&](const char* key) { return text.find(key); };
  EXPECT_LT(at("\"at\""), at("\"created\""));
  EXPECT_LT(at("\"created\""), at("\"dir\""));
  EXPECT_LT(at("\"dir\""), at("\"moves\""));
  EXPECT_LT(at("\"moves\""), at("\"skipped\""));
  EXPECT_LT(at("\"done\""), at("\"from\""));
  EXPECT_LT(at("\"from\""), at("\"inode\""));
  EXPECT_LT(at("\"inode\""), at("\"to\""));
  EXPECT_EQ(DesktopTidy::loadManifest(url), m);
}

TEST(DesktopManifest, DecodesOnlyCompleteRecords) {
  const std::string move = R"({"from":"/d/a","to":"/d/G/a"})";
  const auto decodes = [](const std::string& text) {
    try {
      JsonIO::decode<Manifest>(text, Manifest::kMaxBytes);
      return true;
    } catch (const JsonShapeError&) {
      return false;
    }
  };
  EXPECT_TRUE(decodes(R"({"dir":"/d","at":"x","created":[],"skipped":[],"moves":[)" + move + "]}"));
  EXPECT_FALSE(decodes(R"({"at":"x","created":[],"skipped":[],"moves":[]})"));
  EXPECT_FALSE(decodes(R"({"dir":"/d","created":[],"skipped":[],"moves":[]})"));
  EXPECT_FALSE(decodes(R"({"dir":"/d","at":"x","skipped":[],"moves":[]})"));
  EXPECT_FALSE(decodes(R"({"dir":"/d","at":"x","created":[],"moves":[]})"));
  EXPECT_FALSE(decodes(R"({"dir":"/d","at":"x","created":[],"skipped":[]})"));
  EXPECT_FALSE(decodes(R"({"dir":"/d","at":"x","created":[],"skipped":[],"moves":[{"to":"/a"}]})"));
  EXPECT_FALSE(
      decodes(R"({"dir":"/d","at":"x","created":[],"skipped":[],"moves":[{"from":"/a"}]})"));
  EXPECT_FALSE(decodes(
      R"({"dir":"/d","at":"x","created":[],"skipped":[],"moves":[{"from":"/a","to":"/b","inode":-1}]})"));
  auto m = JsonIO::decode<Manifest>(
      R"({"dir":"/d","at":"x","created":[],"skipped":[],"moves":[)" + move + "]}",
      Manifest::kMaxBytes);
  EXPECT_FALSE(m.moves[0].done);
  EXPECT_FALSE(m.moves[0].inode);
}

TEST(DesktopUnique, PicksTheFirstFreeName) {
  TempDir dir;
  EXPECT_EQ(DesktopTidy::unique(dir / "Report.pdf"), dir / "Report.pdf");
  writeFile(dir / "Report.pdf", "x");
  writeFile(dir / "Report 2.pdf", "x");
  EXPECT_EQ(DesktopTidy::unique(dir / "Report.pdf"), dir / "Report 3.pdf");
  writeFile(dir / "notes", "x");
  EXPECT_EQ(DesktopTidy::unique(dir / "notes"), dir / "notes 2");
  writeFile(dir / "photos.tar.gz", "x");
  EXPECT_EQ(DesktopTidy::unique(dir / "photos.tar.gz"), dir / "photos.tar 2.gz");
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "link.txt").c_str()), 0);
  EXPECT_EQ(DesktopTidy::unique(dir / "link.txt"), dir / "link 2.txt");
}

TEST(DesktopUnique, FallsBackToAUuidNameKeepingTheExtension) {
  TempDir dir;
  writeFile(dir / "a.png", "x");
  for (int n = 2; n <= 999; ++n) writeFile(dir / ("a " + std::to_string(n) + ".png"), "x");
  const auto name = DesktopTidy::unique(dir / "a.png").filename().string();
  ASSERT_EQ(name.size(), 40u) << name;
  EXPECT_EQ(name.substr(36), ".png");
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF-"), 36u) << name;
  EXPECT_EQ(name[8], '-');
}

TEST(DesktopInodes, ReadFileNumbersAndTheFilesHeldOpen) {
  TempDir dir;
  writeFile(dir / "open.txt", "x");
  writeFile(dir / "closed.txt", "x");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "open.txt").c_str(), &st), 0);
  EXPECT_EQ(DesktopTidy::inode((dir / "open.txt").string()), st.st_ino);
  EXPECT_FALSE(DesktopTidy::inode((dir / "none").string()));

  const int fd = ::open((dir / "open.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::set<uint64_t> open;
  if (std::filesystem::exists("/usr/bin/lsof")) open = DesktopTidy::openInodes(dir.path());
  ::close(fd);
  if (std::filesystem::exists("/usr/bin/lsof")) {
    EXPECT_TRUE(open.count(st.st_ino));
    EXPECT_FALSE(open.count(*DesktopTidy::inode((dir / "closed.txt").string())));
  }
  EXPECT_THROW(DesktopTidy::openInodes(dir.path(), (dir / "no-such-tool").string()),
               std::exception);
}

TEST(DesktopInodes, ParseOnlyTheFileNumberLines) {
  EXPECT_TRUE(DesktopTidy::parseInodes("p123\nf4\n").empty());
  EXPECT_EQ(DesktopTidy::parseInodes("p1\nf3\ni42\np2\nf5\ni42\nixyz\ni\ni7\n"),
            (std::set<uint64_t>{7, 42}));
}

}  // namespace
}  // namespace tidewell
