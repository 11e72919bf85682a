#include "common/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>

#include "testkit/temp_support.h"

namespace tidewell {
namespace {

mode_t modeOf(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(Files, WritesAtomicallyWithTheModeGiven) {
  testkit::TempDir dir;
  auto folder = dir / "a" / "b";
  Files::ensureDir(folder);
  EXPECT_EQ(modeOf(folder), 0700u);
  Files::writeAtomic(folder / "x.json", "one");
  EXPECT_EQ(Files::read(folder / "x.json"), "one");
  EXPECT_EQ(modeOf(folder / "x.json"), 0600u);
  Files::writeAtomic(folder / "x.json", "two", 0644);
  EXPECT_EQ(Files::read(folder / "x.json"), "two");
  EXPECT_EQ(modeOf(folder / "x.json"), 0644u);
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST(Files, AFailedWriteLeavesTheOldFile) {
  testkit::TempDir dir;
  Files::writeAtomic(dir / "x", "old");
  {
    // A file-size limit makes the write fail half-way, even for root.
    testkit::FileSizeLimit limit(8);
    EXPECT_THROW(Files::writeAtomic(dir / "x", std::string(4096, 'n')), FileError);
  }
  EXPECT_EQ(Files::read(dir / "x"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Files, AWriteIntoAMissingFolderFailsCleanly) {
  testkit::TempDir dir;
  try {
    Files::writeAtomic(dir / "missing" / "x", "new");
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), ENOENT);  // the number travels with the error
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  try {
    Files::moveNoReplace(dir / "absent", dir / "y");
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), ENOENT);
  }
}

TEST(Files, MoveNeverOverwrites) {
  testkit::TempDir dir;
  Files::writeAtomic(dir / "a", "a");
  Files::writeAtomic(dir / "b", "b");
  EXPECT_FALSE(Files::moveNoReplace(dir / "a", dir / "b"));
  EXPECT_EQ(Files::read(dir / "b"), "b");
  EXPECT_TRUE(Files::moveNoReplace(dir / "a", dir / "c"));
  EXPECT_EQ(Files::read(dir / "c"), "a");
  EXPECT_FALSE(Files::read(dir / "missing"));
}

}  // namespace
}  // namespace tidewell
