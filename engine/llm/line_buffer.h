// LineBuffer: cuts a byte stream that arrives in chunks into lines at "\n". A line
// is handed over without its "\n" (and without a "\r" before it).
#pragma once

#include <string>
#include <string_view>

namespace tidewell {

class LineBuffer {
 public:
  // Calls onLine(std::string_view) for every line the chunk completes.
  template <class OnLine>
  void feed(std::string_view chunk, OnLine&& onLine) {
    rest_.append(chunk);
    size_t start = 0;
    for (size_t nl; (nl = rest_.find('\n', start)) != std::string::npos; start = nl + 1) {
      onLine(trimCR(std::string_view(rest_).substr(start, nl - start)));
    }
    rest_.erase(0, start);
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
  std::string rest_;
};

}  // namespace tidewell
