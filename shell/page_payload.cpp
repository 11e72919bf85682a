#include "shell/page_payload.h"

#include <algorithm>

namespace tidewell::PagePayload {
namespace {

// The icon of the application the first look saw last, when the items named no such app.
void addLastAppIcon(Json& out, const PayloadInputs& in) {
  std::optional<std::string> app = lastApp(out);
  if (!app || !in.lookupIcons || (in.icons.is_object() && in.icons.contains(*app))) return;
  Json found = in.lookupIcons({*app});
  auto icon = found.find(*app);
  if (icon != found.end() && icon->is_string()) out["icons"][*app] = *icon;
}

}  // namespace

std::string build(const Json& day, const std::vector<Json>& items, const PayloadInputs& in) {
  Json out = day.is_object() ? day : Json::object();
  out["md_app"] = in.mdApp;
  out["prefs"] = in.prefs;
  out["icons"] = in.icons;
  addLastAppIcon(out, in);
  if (items.empty() && !out.contains("status")) {
    if (in.recorderDown) {
      out["status"] = "error";
      out["error"] = "screenpipe";
    } else if (in.route && in.route() == ClaudeRoute::none) {
      out["status"] = "error";
      out["error"] = "apikey";
    }
  }
  try {
    return out.dump();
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
    if (status == it.end() || *status != "running") continue;
    ++out.count;
    double progress = 0.04;
    auto run = it.find("run");
    if (run != it.end() && run->is_object()) {
      auto p = run->find("progress");
      if (p != run->end() && p->is_number()) progress = p->get<double>();
    }
    out.progress = out.progress ? std::min(*out.progress, progress) : progress;
  }
  return out;
}

}  // namespace tidewell::PagePayload
