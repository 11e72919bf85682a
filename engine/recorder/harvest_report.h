// HarvestReport: how complete the last harvest of the recorder was.
#pragma once

#include <cstdint>

namespace tidewell {

struct HarvestReport {
  int64_t slices = 0;      // time slices started, halves included
  int64_t splits = 0;      // refused slices longer than 480 s cut in two
  int64_t shrunk = 0;      // pages asked again with a smaller content length
  int64_t incomplete = 0;  // slices or passes known to be incomplete
  int64_t sampled = 0;     // budgeted slices whose budget ended on a full page
  int64_t audioRows = 0;
  double audioSeconds = 0;
  int64_t bytes = 0;       // what the reads cost against their byte budgets
  int64_t overBudget = 0;  // slices or passes stopped at a byte budget

  bool operator==(const HarvestReport&) const = default;
};

}  // namespace tidewell
