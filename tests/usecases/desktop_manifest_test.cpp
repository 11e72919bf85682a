/*
 * Tests the manifest, the JSON record of a tidy's moves, and the file helpers the tidy rests on:
 * picking a free name, reading a file's number, and finding what running processes hold open in a
 * folder. The manifest is checked by writing it out and reading it back, and by decoding texts
 * with one key missing. The open-file check runs against real child processes, started by the test
 * and watched through /proc until they hold their files.
 */
#include "usecases/desktop_manifest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "common/bounds.h"
#include "common/files.h"
#include "common/json_file.h"
#include "common/json_io.h"
#include "fixtures.h"
#include "testkit/background_process.h"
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
  // The first file number is the largest 64-bit one, which would not survive a signed integer or a
  // double. The second move has no number and is not done, so both forms go through the round
  // trip.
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
  // Each search finds a key's first place in the text. For the keys of a move that is the first
  // move, the one that has a file number.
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
  // Only an error of shape counts as not decoding. Broken JSON would throw something else and fail
  // the test, so a false below means a missing key or a bad value.
  const auto decodes = [](const std::string& text) {
    try {
      JsonIO::decode<Manifest>(text, JsonFile::bounds(Bound::kManifestBytes));
      return true;
    } catch (const JsonShapeError&) {
      return false;
    }
  };
  // The complete record comes first, to show that the texts after it fail for the one thing each
  // changes: a top-level key left out, then a move without "from" or "to", then a negative file
  // number.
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
      JsonFile::bounds(Bound::kManifestBytes));
  // These two keys may be absent: the move then counts as not done and has no file number.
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
  // The number goes before the last extension only, so "photos.tar.gz" is split into "photos.tar"
  // and ".gz".
  EXPECT_EQ(DesktopTidy::unique(dir / "photos.tar.gz"), dir / "photos.tar 2.gz");
  // The link's target does not exist, and a check that follows links would call the name free. It
  // is taken all the same, and a move onto it would replace the link.
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "link.txt").c_str()), 0);
  EXPECT_EQ(DesktopTidy::unique(dir / "link.txt"), dir / "link 2.txt");
}

TEST(DesktopUnique, FallsBackToAUuidNameKeepingTheExtension) {
  TempDir dir;
  writeFile(dir / "a.png", "x");
  // Takes the numbers 2 to 999, after which no further number is tried.
  for (int n = 2; n <= 999; ++n) writeFile(dir / ("a " + std::to_string(n) + ".png"), "x");
  const auto name = DesktopTidy::unique(dir / "a.png").filename().string();
  // A UUID has 36 characters and ".png" adds 4. The first character that is neither a capital hex
  // digit nor a dash is then the dot, at position 36.
  ASSERT_EQ(name.size(), 40u) << name;
  EXPECT_EQ(name.substr(36), ".png");
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF-"), 36u) << name;
  EXPECT_EQ(name[8], '-');
}

TEST(DesktopInodes, ReadTheFileNumberOfWhatStandsThere) {
  TempDir dir;
  writeFile(dir / "a.txt", "x");
  std::filesystem::create_symlink(dir / "a.txt", dir / "link");
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "link").c_str(), &st), 0);
  // The number is that of the link itself, as lstat gives it, not that of the file it points at; a
  // path with nothing there gives none.
  EXPECT_EQ(DesktopTidy::inode((dir / "link").string()), st.st_ino);
  EXPECT_NE(DesktopTidy::inode((dir / "link").string()),
            DesktopTidy::inode((dir / "a.txt").string()));
  EXPECT_FALSE(DesktopTidy::inode((dir / "none").string()));
}

// Whether the /proc link `link` of process `pid` points at `path`.
bool points(pid_t pid, const std::string& link, const std::filesystem::path& path) {
  // With an error code the call returns an empty path instead of throwing, so a process that is
  // not ready yet gives false and the wait goes on.
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/" + link, ec) == path;
}

TEST(DesktopInodes, AreWhatTheUsersProcessesHoldDirectlyInTheFolder) {
  TempDir dir, logs;
  for (const char* name : {"open.txt", "closed.txt", "sub/deep.txt"}) writeFile(dir / name, "x");
  std::filesystem::copy_file("/bin/sleep", dir / "tool");
  std::filesystem::permissions(dir / "tool", std::filesystem::perms::owner_all);
  const auto number = [&](const char* name) { return *DesktopTidy::inode((dir / name).string()); };
  // The children keep their log open, so it lies in a second folder; in the watched one it would
  // count as an open file.
  const std::string log = (logs / "children.log").string();
  const auto shell = [&](const std::string& script) {
    return std::make_unique<testkit::BackgroundProcess>("/bin/sh",
                                                        std::vector<std::string>{"-c", script},
                                                        std::map<std::string, std::string>{}, log);
  };
  const std::string d = dir.path().string();
  // With exec the sleep takes the shell's place and process id, so the pid looked up below is the
  // one holding the file, and stopping it lets the file go.
  auto reader = shell("exec /bin/sleep 3600 < " + d + "/open.txt");
  auto deepReader = shell("exec /bin/sleep 3600 < " + d + "/sub/deep.txt");
  auto worker = shell("cd " + d + "/sub && exec /bin/sleep 3600");
  testkit::BackgroundProcess mapper(d + "/tool", {"3600"}, {}, log);
  // A child that has started may not have run its exec yet. Looking before all four links are in
  // place would give a set that depends on timing.
  ASSERT_TRUE(testkit::eventually([&] {
    return points(reader->pid(), "fd/0", dir / "open.txt") &&
           points(deepReader->pid(), "fd/0", dir / "sub/deep.txt") &&
           points(worker->pid(), "cwd", dir / "sub") && points(mapper.pid(), "exe", dir / "tool");
  }));

  // An open file, a working folder and a mapped program; nothing further down.
  EXPECT_EQ(DesktopTidy::openInodes(dir.path()),
            (std::set<uint64_t>{number("open.txt"), number("sub"), number("tool")}));
  // The same folder reached through a link.
  std::filesystem::create_directory_symlink(dir.path(), logs / "desk");
  EXPECT_EQ(DesktopTidy::openInodes(logs / "desk").size(), 3u);

  reader->stop();
  worker->stop();
  mapper.stop();
  // The deep reader is still running here, so the empty result also shows that a file further down
  // does not count.
  EXPECT_TRUE(DesktopTidy::openInodes(dir.path()).empty());
  EXPECT_THROW(DesktopTidy::openInodes(dir / "missing"), FileError);
  // A /proc that cannot be read must throw: an empty set would read as nothing being open, and
  // apply would move files in use.
  EXPECT_THROW(DesktopTidy::openInodes(dir.path(), dir / "no-proc"), FileError);
}

}  // namespace
}  // namespace tidewell
