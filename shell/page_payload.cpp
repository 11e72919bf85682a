/*
 * Joins the day's JSON, written ahead by dayText, with the few keys that shellKeys works out at
 * each build. Since the day's members are kept as finished text, build copies them and serialises
 * only the shell's part, leaving out a day's member wherever the shell has the same key. The
 * DayText passed in must therefore come from the same day and items. lastApp and running read
 * single facts out of the day and its items.
 */
#include "shell/page_payload.h"

#include <algorithm>

namespace tidewell::PagePayload {
namespace {

// The icon of the application the first look saw last, when the items named no such app.
void addLastAppIcon(const Json& day, Json& shell, const PayloadInputs& in) {
  std::optional<std::string> app = lastApp(day);
  // Skipped when icons already has the name or no lookup was given, so a payload costs at most one
  // lookup.
  if (!app || !in.lookupIcons || (in.icons.is_object() && in.icons.contains(*app))) return;
  Json found = in.lookupIcons({*app});
  auto icon = found.find(*app);
  if (icon != found.end() && icon->is_string()) shell["icons"][*app] = *icon;
}

// What only the shell knows, for the payload of `day`.
Json shellKeys(const Json& day, const std::vector<Json>& items, const PayloadInputs& in) {
  Json shell = {{"md_app", in.mdApp}, {"prefs", in.prefs}, {"icons", in.icons}};
  addLastAppIcon(day, shell, in);
  // The first case that holds wins: unreadable settings hide loading, and an empty day gets a
  // reason only when it has no status of its own. A recorder that is down comes before a missing
  // Claude route, so route is not asked then.
  if (in.unreadableSettings) {
    shell["status"] = "error";
    shell["error"] = "settings";
    shell["message"] = *in.unreadableSettings;
  } else if (in.loading) {
    shell["status"] = "loading";
  } else if (items.empty() && !day.contains("status")) {
    if (in.recorderDown) {
      shell["status"] = "error";
      shell["error"] = "screenpipe";
    } else if (in.route && in.route() == ClaudeRoute::none) {
      shell["status"] = "error";
      shell["error"] = "apikey";
    }
  }
  return shell;
}

// `"key":value` after the members written so far.
void member(std::string& out, const std::string& key, const std::string& value) {
  // The text starts as a lone brace, so a length above 1 means a member is already there and a
  // comma is due.
  if (out.size() > 1) out += ',';
  JsonIO::appendAscii(out, key);
  out += ':';
  out += value;
}

std::string ascii(const Json& value) {
  std::string out;
  JsonIO::appendAscii(out, value);
  return out;
}

}  // namespace

DayText dayText(const Json& day, const std::vector<Json>& items, size_t sizeHint) {
  DayText text;
  try {
    if (day.is_object()) {
      for (const auto& [key, value] : day.items())
        if (key != "items") text.members.emplace_back(key, ascii(value));
    }
    text.items.reserve(sizeHint);
    text.items = "[";
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) text.items += ',';
      JsonIO::appendAscii(text.items, items[i]);
    }
    text.items += ']';
  } catch (const Json::exception&) {
    // The text may have stopped halfway; the flag makes build answer "null" instead of using it.
    text.written = false;
  }
  return text;
}

// Only the shell's few keys are written here: the day's part was written when the store
// took the day.
std::string build(const Json& day, const std::vector<Json>& items, const DayText& text,
                  const PayloadInputs& in) {
  if (!text.written) return "null";
  const Json shell = shellKeys(day, items, in);
  try {
    std::string out = "{";
    size_t size = text.items.size();
    // Four more bytes for each member: two quotes, a colon and a comma.
    for (const auto& [key, value] : text.members) size += key.size() + value.size() + 4;
    out.reserve(size + 4096);  // the shell's keys are small
    for (const auto& [key, value] : text.members)
      if (!shell.contains(key)) member(out, key, value);
    member(out, "items", text.items);
    for (const auto& [key, value] : shell.items()) member(out, key, ascii(value));
    out += '}';
    return out;
  } catch (const Json::exception&) {
    return "null";
  }
}

std::optional<std::string> lastApp(const Json& day) {
  auto look = day.find("first_look");
  if (look == day.end() || !look->is_object()) return std::nullopt;
  auto last = look->find("last");
  if (last == look->end() || !last->is_object()) return std::nullopt;
  auto app = last->find("app");
  if (app == last->end() || !app->is_string()) return std::nullopt;
  return app->get<std::string>();
}

Running running(const std::vector<Json>& items) {
  Running out;
  for (const Json& it : items) {
    auto status = it.find("status");
    if (status == it.end() || !status->is_string() ||
        status->get_ref<const std::string&>() != "running")
      continue;
    ++out.count;
    double progress = 0.04;
    auto run = it.find("run");
    if (run != it.end() && run->is_object()) {
      auto p = run->find("progress");
      if (p != run->end() && p->is_number()) progress = p->get<double>();
    }
    // One run at 0.5 and another without a progress give 0.04, the default, as the least.
    out.progress = out.progress ? std::min(*out.progress, progress) : progress;
  }
  return out;
}

}  // namespace tidewell::PagePayload
