// SelfUI: finds captured rows that show the application's own panels (the day's
// items, their texts and the panels' fixed labels) by byte signatures of their
// squashed text, with neighbouring rows of the same application. Built once per
// pass and then only read, so one instance may be queried from several threads.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "day/clock.h"
#include "day/item.h"
#include "recorder/raw_row.h"

namespace tidewell {

class SelfUI {
 public:
  // How many signature groups a text shows, and how many of those are own (the
  // day's items or dropped titles rather than fixed labels).
  struct Signs {
    int total = 0;
    int own = 0;
    bool operator==(const Signs&) const = default;
  };

  // The fixed texts the panels display; they must match the panel pages.
  static const std::vector<std::string>& signatures();

  // Builds the signatures of `items` and of the further titles the panels show.
  SelfUI(const std::vector<Item>& items, const std::vector<std::string>& dropped);

  Signs signs(std::string_view text) const;
  // Indices of the rows that show an own panel. `exactLogFrom` is the time from
  // which the panel log holds exact periods.
  std::set<size_t> panelRows(const std::vector<RawRow>& rows,
                             std::optional<Date> exactLogFrom) const;

  // The UTF-8 bytes of `text` reduced to ASCII letters and digits, lower-cased.
  static std::string squashBytes(std::string_view text);
  // Up to three squashed pieces of `text` to look for: none under `minimum`
  // squashed bytes; with `spread` and 29 bytes or more, its first, middle and last
  // 28 bytes; else the whole squashed text.
  static std::vector<std::string> probes(std::string_view text, size_t minimum, bool spread);
  // Whether a place is an editor, a terminal, a code-hosting site, a window naming
  // one or the product, or an AI-assistant chat.
  static bool isWorkOnCode(std::string_view app, std::string_view window, std::string_view url);

 private:
  struct Pattern {
    int id;
    std::string bytes;
  };

  // Registers one group of squashed texts; texts already registered are skipped.
  void add(const std::vector<std::string>& squashed, bool own);
  void addItem(const Item& item);

  std::array<std::vector<Pattern>, 256> byFirst_;
  std::vector<bool> pairs_ = std::vector<bool>(65'536, false);
  std::vector<std::vector<int>> groups_;
  std::vector<bool> isOwn_;
  int signCount_ = 0;
  std::unordered_set<std::string> added_;
};

}  // namespace tidewell
