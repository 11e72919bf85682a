// Every use-case test reads and writes the day file through the process's store, as
// the live engine hands it to the use cases.
#include <gtest/gtest.h>

#include "day/today_store.h"
#include "usecases/use_cases.h"

namespace tidewell {
namespace {

struct UseCaseStore : ::testing::Environment {
  void SetUp() override { UseCases::setStore(TodayStore::shared()); }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new UseCaseStore);

}  // namespace
}  // namespace tidewell
