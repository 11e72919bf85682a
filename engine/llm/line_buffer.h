// LineCutter: bytes that arrive in pieces, handed out line by line at "\n" where they
// lie, each byte looked at once (the bytes looked at for a line's end are counted:
// scanned()). The lines handed out leave the buffer together, at a forget(), and what
// follows them moves to its front then: the bytes moved are counted (moved()), so a
// reader that forgets once per piece moves each byte at most once and costs what it
// reads, however short its lines.
//
// LineBuffer: cuts a byte stream that arrives in chunks into lines at "\n". A line
// is handed over without its "\n" (and without a "\r" before it). No line grows past
// the buffer's bound, nor the whole stream past its own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/transport_error.h"

namespace tidewell {

class LineCutter {
 public:
  // Adds bytes after those held.
  void append(std::string_view bytes) { held_.append(bytes); }

  // The next whole line, without its "\n", or nothing until more bytes come. It stays
  // valid until the next append(), forget() or clear().
  std::optional<std::string_view> next() {
    const size_t end = lineEnd(scan_);
    if (end == std::string::npos) {
      scan_ = held_.size();
      return std::nullopt;
    }
    const std::string_view line = std::string_view(held_).substr(start_, end - start_);
    start_ = scan_ = end + 1;
    return line;
  }

  // Lets go of the lines handed out.
  void forget() {
    moved_ += held_.size() - start_;
    held_.erase(0, start_);
    scan_ -= start_;
    start_ = 0;
  }

  // Lets go of every byte held.
  void clear() {
    held_.clear();
    start_ = scan_ = 0;
  }

  // The bytes after the last line handed out.
  std::string_view pending() const { return std::string_view(held_).substr(start_); }
  // The bytes forget() moved so far.
  size_t moved() const { return moved_; }
  // The bytes looked at for a line's end so far.
  size_t scanned() const { return scanned_; }

 private:
  // Where the first "\n" at or after `from` lies, or npos: the bytes the search reads
  // (up to that "\n", or all of them) are what it counts.
  size_t lineEnd(size_t from) {
    const std::string_view searched = std::string_view(held_).substr(from);
    const size_t at = searched.find('\n');
    scanned_ += at == std::string_view::npos ? searched.size() : at + 1;
    return at == std::string_view::npos ? at : from + at;
  }
  std::string held_;
  size_t start_ = 0;  // where the bytes after the lines handed out start
  size_t scan_ = 0;   // where the next "\n" is looked for: none lies before it
  size_t moved_ = 0;
  size_t scanned_ = 0;
};

class LineBuffer {
 public:
  // Lines of at most `maxLine` bytes, in a stream of at most `maxStream`.
  LineBuffer(size_t maxLine, size_t maxStream) : maxLine_(maxLine), maxStream_(maxStream) {}

  // Calls onLine(std::string_view) for every line the chunk completes. Throws
  // LimitReached once a line passes its bound (having kept at most this chunk more),
  // or the chunk would take the stream past its own.
  template <class OnLine>
  void feed(std::string_view chunk, OnLine&& onLine) {
    if (chunk.size() > maxStream_ - fed_)
      throw LimitReached::size(maxStream_, LimitReached::Span::stream);
    fed_ += chunk.size();
    lines_.append(chunk);
    while (const std::optional<std::string_view> line = lines_.next()) {
      if (line->size() > maxLine_) throw LimitReached::size(maxLine_, LimitReached::Span::line);
      onLine(trimCR(*line));
    }
    lines_.forget();
    if (pending() > maxLine_) throw LimitReached::size(maxLine_, LimitReached::Span::line);
  }

  // Hands over what is left after the last "\n", when anything is.
  template <class OnLine>
  void finish(OnLine&& onLine) {
    if (pending() > 0) onLine(trimCR(lines_.pending()));
    lines_.clear();
  }

  // Bytes held that do not end a line yet.
  size_t pending() const { return lines_.pending().size(); }
  // The bytes moved within the buffer so far, and those looked at for a line's end.
  size_t moved() const { return lines_.moved(); }
  size_t scanned() const { return lines_.scanned(); }

 private:
  static std::string_view trimCR(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
  size_t maxLine_;
  size_t maxStream_;
  size_t fed_ = 0;
  LineCutter lines_;
};

}  // namespace tidewell
