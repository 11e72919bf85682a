// LineBuffer: cuts a byte stream that arrives in chunks into lines at "\n". A line
// is handed over without its "\n" (and without a "\r" before it). Each byte is looked
// at once, however the stream is cut; no line grows past the buffer's bound, nor the
// whole stream past its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/transport_error.h"

namespace tidewell {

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
    size_t from = rest_.size();  // what is held has no "\n"
    rest_.append(chunk);
    size_t start = 0;
    for (size_t nl; (nl = rest_.find('\n', from)) != std::string::npos; start = from = nl + 1) {
      if (nl - start > maxLine_) throw LimitReached::size(maxLine_, LimitReached::Span::line);
      onLine(trimCR(std::string_view(rest_).substr(start, nl - start)));
    }
    rest_.erase(0, start);
    if (rest_.size() > maxLine_) throw LimitReached::size(maxLine_, LimitReached::Span::line);
  }

  // Hands over what is left after the last "\n", when anything is.
  template <class OnLine>
  void finish(OnLine&& onLine) {
    if (!rest_.empty()) onLine(trimCR(rest_));
    rest_.clear();
  }

  // Bytes held that do not end a line yet.
  size_t pending() const { return rest_.size(); }

 private:
  static std::string_view trimCR(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
  size_t maxLine_;
  size_t maxStream_;
  size_t fed_ = 0;
  std::string rest_;
};

}  // namespace tidewell
