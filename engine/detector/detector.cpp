#include "detector/detector.h"

namespace tidewell {

Detector::Detector(std::shared_ptr<ScreenpipeClient> client,
                   std::shared_ptr<const LLMBackend> backend, std::stop_token stop)
    : client(std::move(client)), backend(std::move(backend)), stopToken(std::move(stop)) {}

}  // namespace tidewell
