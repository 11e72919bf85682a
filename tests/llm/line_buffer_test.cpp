#include "llm/line_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tidewell {
namespace {

// The lines of `stream` fed in pieces of `piece` bytes, then finished.
std::vector<std::string> linesOf(std::string_view stream, size_t piece, size_t maxLine = 64,
                                 size_t maxStream = 1024) {
  LineBuffer buffer(maxLine, maxStream);
  std::vector<std::string> lines;
  auto keep = [&](std::string_view line) { lines.emplace_back(line); };
  for (size_t at = 0; at < stream.size(); at += piece) buffer.feed(stream.substr(at, piece), keep);
  buffer.finish(keep);
  return lines;
}

TEST(LineBuffer, LinesAreTheSameHoweverTheStreamIsCut) {
  const std::string stream = "data: one\r\n\nsecond line\nlast without a break";
  const std::vector<std::string> whole = {"data: one", "", "second line", "last without a break"};
  for (size_t piece = 1; piece <= stream.size(); ++piece)
    EXPECT_EQ(linesOf(stream, piece), whole) << "pieces of " << piece;
}

// A line may hold the bound exactly; one byte more ends the reading, whether the line
// is still growing or arrived whole within one piece.
TEST(LineBuffer, ALineLongerThanTheBoundEndsTheReading) {
  const std::string full(64, 'x');
  for (size_t piece : {size_t{1}, size_t{7}, size_t{200}}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(linesOf(full + "\n" + full, piece), (std::vector<std::string>{full, full}));
    EXPECT_THROW(linesOf(full + "x\nshort\n", piece), LimitReached);
    EXPECT_THROW(linesOf(full + "xxxx", piece), LimitReached);
  }
}

// The stream as a whole has its bound too: lines each within theirs end the reading
// once together they would pass it.
TEST(LineBuffer, AStreamLongerThanItsBoundEndsTheReading) {
  const std::string line = std::string(63, 'x') + "\n";
  for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{200}}) {
    SCOPED_TRACE(piece);
    std::string stream;
    for (int i = 0; i < 16; ++i) stream += line;
    EXPECT_EQ(linesOf(stream, piece).size(), 16u);  // 1024 bytes: exactly the bound
    EXPECT_THROW(linesOf(stream + "x", piece), LimitReached);
    EXPECT_THROW(linesOf(stream + stream, piece), LimitReached);
  }
}

// Lines leave the buffer together once a chunk is read: what follows them moves once per
// chunk, not once per line, so a stream of many short lines costs what it holds.
TEST(LineBuffer, AChunkMovesOnlyTheLineItEndsWithin) {
  std::string stream;
  for (int i = 0; i < 10'000; ++i) stream += "data: " + std::to_string(i % 10) + "\n";
  for (size_t piece : {size_t{100}, stream.size()}) {
    SCOPED_TRACE(piece);
    LineBuffer buffer(64, stream.size());
    size_t lines = 0;
    for (size_t at = 0; at < stream.size(); at += piece)
      buffer.feed(std::string_view(stream).substr(at, piece), [&](std::string_view) { ++lines; });
    EXPECT_EQ(lines, 10'000u);
    EXPECT_LE(buffer.moved(), stream.size() / piece * 8);
  }
}

// A line's end is looked for only in the bytes a piece brought: a long line that comes a
// byte at a time is not read again from its start at each byte.
TEST(LineBuffer, EachByteIsLookedAtOnceHoweverTheStreamIsCut) {
  const std::string stream =
      std::string(3000, 'x') + "\nshort\n\n" + std::string(2000, 'y') + "\r\nlast without a break";
  for (size_t piece : {size_t{1}, size_t{7}, size_t{1000}, stream.size()}) {
    SCOPED_TRACE(piece);
    LineBuffer buffer(4096, stream.size());
    for (size_t at = 0; at < stream.size(); at += piece)
      buffer.feed(std::string_view(stream).substr(at, piece), [](std::string_view) {});
    EXPECT_EQ(buffer.scanned(), stream.size());
  }
}

}  // namespace
}  // namespace tidewell
