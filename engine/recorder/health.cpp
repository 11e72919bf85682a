/*
 * Compares the newest frame's age with 900 seconds; without a frame, nothing is fresh.
 */
#include "recorder/health.h"

namespace tidewell {

bool Health::fresh(Date now) const { return lastFrame && Clock::seconds(now, *lastFrame) < 900; }

}  // namespace tidewell
