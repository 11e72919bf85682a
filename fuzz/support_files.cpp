// The support folder's other files: withheld frames, Desktop tidy records and use-case
// sidecars.
#include "day/item.h"
#include "day/use_case.h"
#include "detector/withheld.h"
#include "fuzz_input.h"
#include "usecases/desktop_manifest.h"

using namespace tidewell;

template <class T>
void read(const Json& j) {
  try {
    T::fromJson(j);
  } catch (const std::exception&) {
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto j = fuzz::json(data, size);
  if (!j) return 0;
  read<Withheld::Record>(*j);
  read<DesktopTidy::Manifest>(*j);
  read<UseCase>(*j);
  read<Item>(*j);
  return 0;
}
