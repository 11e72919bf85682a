// The README's tables of bounds hold the rows of common/bounds.h: each with the same
// value, unit, purpose and fate past it, and none the header lacks.
#include "common/bounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tidewell {
namespace {

using Row = std::vector<std::string>;

// `n` with a comma between each three digits.
std::string grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// The README's words for each unit (after the value), past and damaged policy, in the
// order of their enums.
constexpr const char* kUnits[] = {"bytes",  "characters", "items",  "pages",
                                  "values", "levels",     "pixels", "s"};
constexpr const char* kPasts[] = {"refused", "cut and counted", "logged", "cut", "read on"};
constexpr const char* kDamages[] = {"kept aside", "replaced", "refused"};
static_assert(std::size(kUnits) == static_cast<size_t>(Bound::Unit::seconds) + 1);
static_assert(std::size(kPasts) == static_cast<size_t>(Bound::Past::readOn) + 1);
static_assert(std::size(kDamages) == static_cast<size_t>(Bound::Damaged::refused) + 1);

template <class Enum, size_t N>
std::string word(const char* const (&words)[N], Enum value) {
  return words[static_cast<size_t>(value)];
}

// A value as the README writes it: bytes in whole MiB or KiB where they fall so.
std::string shown(uint64_t value, Bound::Unit unit) {
  if (unit == Bound::Unit::bytes && value % Bound::kMiB == 0)
    return grouped(value / Bound::kMiB) + " MiB";
  if (unit == Bound::Unit::bytes && value % Bound::kKiB == 0)
    return grouped(value / Bound::kKiB) + " KiB";
  return grouped(value) + " " + word(kUnits, unit);
}

std::string readme() {
  std::ifstream in(TIDEWELL_TEST_DIR "/../../README.md");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string trimmed(std::string cell) {
  std::erase(cell, '`');
  const size_t start = cell.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  return cell.substr(start, cell.find_last_not_of(' ') - start + 1);
}

// The cells of a table's line "| a | b |".
Row cells(const std::string& line) {
  Row out;
  for (size_t at = 1; at < line.size();) {
    const size_t bar = line.find('|', at);
    if (bar == std::string::npos) break;
    out.push_back(trimmed(line.substr(at, bar - at)));
    at = bar + 1;
  }
  return out;
}

// The body rows of the table under "## Bounds" whose first heading cell is `heading`.
std::set<Row> table(const std::string& text, const std::string& heading) {
  const size_t section = text.find("\n## Bounds\n");
  if (section == std::string::npos) return {};
  std::istringstream lines(text.substr(section + 1, text.find("\n## ", section + 1) - section));
  std::set<Row> rows;
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("|")) {
      inside = false;
      continue;
    }
    const Row row = cells(line);
    if (row.empty() || row[0].starts_with("---")) continue;
    if (!inside) {
      inside = row[0] == heading;  // a table's heading line
      continue;
    }
    rows.insert(row);
  }
  return rows;
}

std::string joined(const Row& row) {
  std::string out;
  for (const std::string& cell : row) out += "| " + cell + " ";
  return out + "|";
}

// Each row of `expected` in `listed`, and nothing more.
void expectSame(const std::set<Row>& expected, const std::set<Row>& listed) {
  std::vector<Row> missing, extra;
  std::ranges::set_difference(expected, listed, std::back_inserter(missing));
  std::ranges::set_difference(listed, expected, std::back_inserter(extra));
  for (const Row& row : missing) ADD_FAILURE() << "README lacks or differs from " << joined(row);
  for (const Row& row : extra)
    ADD_FAILURE() << "README lists what the header lacks: " << joined(row);
}

TEST(Bounds, TheReadmeListsEveryBudgetAsTheHeaderHoldsIt) {
  std::set<Row> expected;
  std::set<std::string_view> names;
  for (const Bound::Budget& b : Bound::kBudgets) {
    EXPECT_TRUE(names.insert(b.name).second) << "twice in the header: " << b.name;
    expected.insert({std::string(b.name), shown(b.value, b.unit), std::string(b.protects),
                     word(kPasts, b.past)});
  }
  expectSame(expected, table(readme(), "bound"));
}

TEST(Bounds, TheReadmeListsEveryFileAsTheHeaderHoldsIt) {
  std::set<Row> expected;
  std::set<std::string_view> paths;
  for (const Bound::File& f : Bound::kFiles) {
    EXPECT_TRUE(paths.insert(f.path).second) << "twice in the header: " << f.path;
    expected.insert(
        {std::string(f.path), shown(f.limit, Bound::Unit::bytes), word(kDamages, f.damaged)});
  }
  expectSame(expected, table(readme(), "file"));
}

}  // namespace
}  // namespace tidewell
