// The leak check of this program (LeakSanitizer, at its end) passes over what GTK's and
// WebKit's libraries keep on purpose, by the frames that keep it (tests/lsan.supp), and
// over nothing else: a leak of ours through those libraries is still reported.
#include <gtest/gtest.h>

#include <jsc/jsc.h>

#include <cstdlib>
#include <thread>

#include "testkit/sanitizers.h"

namespace tidewell {
namespace {

// Makes a JavaScript context (what JavaScriptCore keeps for its life) and the JSON text
// of one of its values, which nobody frees. On a thread of its own that ends before the
// check, so no stack the check reads still holds the text's address.
void dropAJsonText() {
  std::thread([] {
    JSCContext* context = jsc_context_new();
    JSCValue* value = jsc_value_new_string(context, "nobody frees this text");
    if (!jsc_value_to_json(value, 0)) std::abort();
    g_object_unref(value);
    g_object_unref(context);
  }).join();
}

TEST(LeakSuppressions, ALeakOfOursThroughJavaScriptCoreIsReportedAndNothingElse) {
  if (!testkit::kLeakSanitizer)
    GTEST_SKIP() << "only LeakSanitizer reports leaks: not in this build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        dropAJsonText();
        std::exit(0);
      },
      testing::ExitedWithCode(1), "in jsc_value_to_json.*leaked in 1 allocation\\(s\\)");
}

}  // namespace
}  // namespace tidewell

// What GTK's and WebKit's libraries keep until the process ends is no leak of ours. The
// slow unwinder follows the stack through those libraries (built without frame
// pointers), so a leak is known by all its frames, not by its library alone.
extern "C" const char* __lsan_default_options() {
  return "suppressions=" TIDEWELL_TEST_DIR "/../lsan.supp:fast_unwind_on_malloc=0";
}
