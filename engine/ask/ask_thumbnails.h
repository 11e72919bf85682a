// AskThumbnails: pictures for up to three cited moments, only of frames whose text
// was read and found free of credentials and that are not withheld. Each check and
// each fetch has its own time limit (six seconds, waited out by `sleep`); a moment
// that fails either is passed over.
#pragma once

#include <stop_token>
#include <vector>

#include "ask/ask_records.h"
#include "common/sleep.h"
#include "day/config.h"

namespace tidewell::AskThumbnails {

// Sets `thumb` ("frames/<id>.jpg") on at most three of the moments, in order.
void attach(std::vector<AskMoment>& moments, const Config& recorder, std::stop_token stop,
            const SleepFn& sleep = Sleep::wait);

}  // namespace tidewell::AskThumbnails
