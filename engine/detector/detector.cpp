/*
 * Takes shared ownership of the client and the backend but keeps a plain reference to the store,
 * which must outlive the detector.
 */
#include "detector/detector.h"

namespace tidewell {

Detector::Detector(std::shared_ptr<ScreenpipeClient> client,
                   std::shared_ptr<const LLMBackend> backend, TodayStore& store,
                   std::stop_token stop)
    : client(std::move(client)),
      backend(std::move(backend)),
      stopToken(std::move(stop)),
      store_(store) {}

}  // namespace tidewell
