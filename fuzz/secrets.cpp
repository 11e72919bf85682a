// The secret scanner and the redaction of personal data. Masked text must stay as
// it is when scanned again.
#include "common/secrets.h"
#include "common/redact.h"
#include "fuzz_input.h"

using namespace tidewell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(fuzz::text(data, size));
  const Secrets::Result once = Secrets::scan(text);
  const Secrets::Result again = Secrets::scan(once.text);
  fuzz::require(again.count == 0 && again.text == once.text, "secret scan is stable");
  const std::string redacted = Redact::pii(text);
  fuzz::require(Secrets::scan(redacted).count == 0, "redacted text holds no secret");
  Redact::isPhone(text);
  return 0;
}
