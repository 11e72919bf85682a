// ItemContext: the two text services behind copying an item's context and opening a
// deliverable's e-mail draft: a short Markdown note of one day-file item, and the
// draft link of a deliverable's "## Email" section.
#pragma once

#include <optional>
#include <string>

#include "common/json_io.h"

namespace tidewell {

namespace ContextMarkdown {
// The note of `item` (a day-file item as plain JSON): heading, say text, facts,
// evidence, deliverable and prompt; missing or mistyped fields leave their lines out.
std::string build(const Json& item);
}  // namespace ContextMarkdown

namespace MailDraft {
// The link that opens the draft of `markdown`: web mail when `mailClient` is "gmail"
// in any case, else "mailto:"; nothing without an e-mail section with a subject.
std::optional<std::string> link(const std::string& markdown, const std::string& mailClient);
}  // namespace MailDraft

}  // namespace tidewell
