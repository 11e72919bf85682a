/*
 * Turns an item's JSON into Markdown, and a mail draft found in Markdown into a link. build
 * gathers lines in one vector, which facts and evidence append to in reading order, and joins them
 * at the end. An optional field that is absent, empty or of the wrong type drops its line instead
 * of failing the whole text.
 */
#include "shell/item_context.h"

#include <cmath>
#include <vector>

#include "actions/mail_draft_text.h"
#include "common/text.h"
#include "shell/shell_log.h"

namespace tidewell {
namespace {

// The string under `key` when it is a non-empty string.
std::optional<std::string> nonEmptyText(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return std::nullopt;
  return it->get<std::string>();
}

std::string anyString(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// " (~N min)" for a number of minutes whose whole part fits; empty otherwise.
std::string estimate(const Json& item) {
  auto it = item.find("est_min");
  if (it == item.end() || !it->is_number()) return "";
  // Drops the fraction, so 12.7 gives " (~12 min)". The limit below stays under the largest
  // int64_t, about 9.22e18, because a larger value could not be cast.
  double minutes = std::trunc(it->get<double>());
  if (!std::isfinite(minutes) || std::fabs(minutes) >= 9.2e18) return "";
  return " (~" + std::to_string(static_cast<int64_t>(minutes)) + " min)";
}

void facts(const Json& item, std::vector<std::string>& lines) {
  auto span = item.find("span");
  if (span != item.end() && span->is_array() && span->size() == 2 && (*span)[0].is_string() &&
      (*span)[1].is_string()) {
    lines.push_back("- **When:** " + (*span)[0].get<std::string>() + "\u2013" +
                    (*span)[1].get<std::string>());
  }
  if (auto where = nonEmptyText(item, "where")) lines.push_back("- **Where:** " + *where);
  if (auto status = nonEmptyText(item, "status")) lines.push_back("- **Status:** " + *status);
  // The estimate is part of this line, so an item without a step shows no minutes.
  if (auto step = nonEmptyText(item, "step"))
    lines.push_back("- **Next step:** " + *step + estimate(item));
  if (auto cwd = nonEmptyText(item, "cwd")) lines.push_back("- **Folder:** " + *cwd);
}

void evidence(const Json& item, std::vector<std::string>& lines) {
  auto list = item.find("evidence");
  if (list == item.end() || !list->is_array() || list->empty()) return;
  // Checked in a pass of its own before the heading is added: one entry that is not an object
  // leaves out the whole section, not half of it.
  for (const Json& e : *list) {
    if (!e.is_object()) return;
  }
  lines.insert(lines.end(), {"", "## Evidence"});
  for (const Json& e : *list) {
    // A missing part becomes empty text and the entry stays: without a quote, the line ends in an
    // empty pair of quotation marks.
    lines.push_back("- " + anyString(e, "t") + " \u00b7 " + anyString(e, "app") + ": \u201c" +
                    anyString(e, "quote") + "\u201d");
  }
}

}  // namespace

std::string ContextMarkdown::build(const Json& item) {
  // Anything but an object is treated as an empty one, which gives "# Moment" and a newline.
  if (!item.is_object()) return build(Json::object());
  std::vector<std::string> lines{"# " + nonEmptyText(item, "title").value_or("Moment"), ""};
  if (auto say = nonEmptyText(item, "say")) lines.insert(lines.end(), {*say, ""});
  facts(item, lines);
  evidence(item, lines);
  auto deliverable = item.find("deliverable");
  if (deliverable != item.end() && deliverable->is_object() && deliverable->contains("path") &&
      (*deliverable)["path"].is_string()) {
    lines.insert(lines.end(), {"", "Deliverable: " + (*deliverable)["path"].get<std::string>()});
  }
  if (auto prompt = nonEmptyText(item, "prompt"))
    lines.insert(lines.end(), {"", "## Prompt", "", *prompt});
  std::string out;
  // The newline goes before each line but the first, so none is added after the last.
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

std::optional<std::string> MailDraft::link(const std::string& markdown,
                                           const std::string& mailClient) {
  std::optional<MailDraftText::Link> link;
  if (std::optional<MailDraftText::Draft> draft = MailDraftText::extract(markdown))
    link = MailDraftText::url(*draft, Text::lower(mailClient) == "gmail");
  if (!link) return std::nullopt;
  // A shortened draft still gives a link; the cut is only logged.
  if (link->truncated) plog("Tidewell: openDraft: text cut to fit the link");
  return link->url;
}

}  // namespace tidewell
