// Condense: places that stayed on screen long enough become segments in time
// order, each with its visits, minutes, frames, privacy note, thread marks and a
// share of the character budget for its lines.
#include <algorithm>
#include <cmath>

#include "condenser/condense_run.h"
#include "condenser/segment_shape.h"

namespace tidewell {
namespace {

std::optional<std::string> privateNote(const Privacy::Verdict& v) {
  switch (v.kind) {
    case Privacy::Verdict::Kind::titleOnly:
      return "content withheld (" + v.reason + "); title only";
    case Privacy::Verdict::Kind::secret:
      return "content withheld: " + v.reason;
    case Privacy::Verdict::Kind::open:
      break;
  }
  return std::nullopt;
}

// False becomes an absent value, so a flag is either true or not set.
std::optional<bool> flag(bool on) { return on ? std::optional<bool>(true) : std::nullopt; }

}  // namespace

std::vector<Timeline::Segment> CondenseRun::screenSegments() {
  // Must come first: picking lines reads these counts to tell boilerplate, and they cover the
  // places too short to become segments as well.
  countKeys();
  std::vector<Bucket*> eligible;
  double sumSqrt = 0;
  for (const std::string& key : order_) {
    Bucket& b = buckets_.at(key);
    // A place skipped here adds nothing to the total dwell or to the sum of roots, so the shares
    // are split among the eligible places only.
    if (b.dwell < settings_.minSegmentSeconds) continue;
    eligible.push_back(&b);
    totalDwell_ += b.dwell;
    sumSqrt += std::sqrt(b.dwell);
  }
  // Reads the first time of each place, so an eligible place must have at least one.
  std::stable_sort(eligible.begin(), eligible.end(),
                   [](const Bucket* a, const Bucket* b) { return a->times[0] < b->times[0]; });
  std::vector<Timeline::Segment> out;
  // A second loop, because each budget needs the finished sum of roots and the final number of
  // segments.
  for (Bucket* b : eligible) {
    out.push_back(segmentOf(
        *b, SegmentShape::budget(b->dwell, sumSqrt, eligible.size(), settings_.budgetChars)));
    // Numbered after the push, so the earliest segment is s1 and the numbers follow time order.
    out.back().id = std::string("s").append(std::to_string(out.size()));
  }
  return out;
}

Timeline::Segment CondenseRun::segmentOf(Bucket& b, int64_t budget) const {
  // The correction stands left of the "or" so that it runs for every place with a thread, even one
  // already marked as having its own label. It can change the place, so it comes before the fields
  // are read.
  const bool ownLabel = b.thread ? correctThread(b) || b.ownLabel : b.ownLabel;
  Timeline::Segment s;
  s.app = Condenser::asData(b.app);
  s.window = Condenser::asData(b.window);
  s.url = Condenser::asData(b.url);
  s.start = b.times.front();
  s.end = b.times.back();
  s.visits = SegmentShape::visits(b.times);
  s.activeMin = SegmentShape::minutes(b.dwell);
  s.frames = SegmentShape::frames(b.frames);
  s.lines = pickLines(b, budget);
  s.privateNote = privateNote(b.verdict);
  s.assistant = flag(b.assistant);
  s.thread = b.thread;
  s.peerTyping = flag(b.peerTyping);
  if (b.thread) {
    s.labels = Condenser::unconfirmed(b.authors, b.peer, ownLabel);
    // The labels may be absent, and then stay so; present ones are made prompt data like the other
    // screen texts.
    if (s.labels) {
      for (std::string& label : *s.labels) label = Condenser::asData(label);
    }
  }
  s.ownLabel = flag(ownLabel);
  return s;
}

}  // namespace tidewell
