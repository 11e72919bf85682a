// Lines of a Claude Code session transcript, as the session follower reads them.
#include "actions/session_tail.h"
#include "fuzz_input.h"

using namespace tidewell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto j = fuzz::json(data, size);
  if (!j || !j->is_object()) return 0;
  SessionTail::resultText(&*j);
  if (auto content = j->find("content"); content != j->end()) SessionTail::resultText(&*content);
  auto name = j->find("name");
  auto input = j->find("input");
  if (name != j->end() && name->is_string() && input != j->end() && input->is_object()) {
    auto [label, detail] = SessionTail::describe(name->get<std::string>(), *input);
    SessionTail::cut(label, 160);
  }
  return 0;
}
