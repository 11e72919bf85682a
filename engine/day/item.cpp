/*
 * Maps an item to and from its JSON object in the day file, field by field under fixed keys.
 * Nested parts such as evidence, run and deliverable go through the same helpers as plain values,
 * and the kind has a codec of its own that turns it into text and back. That codec must stand
 * before the two functions, because a template specialisation has to be declared before its first
 * use.
 */
#include "day/item.h"

#include "common/json_io.h"

namespace tidewell {

// A kind is written as its raw value; any other text fails the read.
template <>
struct JsonIO::Codec<ItemKind> {
  static ItemKind read(const Json& j) {
    // The string codec runs first, so the error message below can quote the value knowing that it
    // was read as text.
    std::optional<ItemKind> k = ItemKinds::fromRaw(Codec<std::string>::read(j));
    if (!k) throw JsonShapeError("unknown kind \"" + j.get<std::string>() + "\"");
    return *k;
  }
  static Json write(ItemKind v) { return std::string(ItemKinds::rawValue(v)); }
};

Item Item::fromJson(const Json& j) {
  JsonIO::object(j, "item");
  using JsonIO::optional;
  using JsonIO::required;
  Item i;
  i.id = required<std::string>(j, "id");
  i.status = required<std::string>(j, "status");
  i.who = required<std::string>(j, "who");
  i.kind = required<ItemKind>(j, "kind");
  i.title = required<std::string>(j, "title");
  i.say = required<std::string>(j, "say");
  i.app = required<std::string>(j, "app");
  i.where = required<std::string>(j, "where");
  i.span = required<std::vector<std::string>>(j, "span");
  i.step = required<std::string>(j, "step");
  i.agent = required<std::string>(j, "agent");
  // Required although the struct has a default: the 10 there serves items built in code, not items
  // read from JSON. The same goes for the kind and safe_auto.
  i.est_min = required<int64_t>(j, "est_min");
  i.cwd = optional<std::string>(j, "cwd");
  i.prompt = required<std::string>(j, "prompt");
  i.safe_auto = required<bool>(j, "safe_auto");
  i.evidence = required<std::vector<Evidence>>(j, "evidence");
  i.run = optional<Run>(j, "run");
  i.group = optional<std::string>(j, "group");
  i.deliverable = optional<Deliverable>(j, "deliverable");
  i.first_seen = optional<std::string>(j, "first_seen");
  i.last_seen = optional<std::string>(j, "last_seen");
  i.day = optional<std::string>(j, "day");
  i.due = optional<std::string>(j, "due");
  i.usecase = optional<UseCase>(j, "usecase");
  i.obsidian = optional<std::string>(j, "obsidian");
  i.obsidian_error = optional<std::string>(j, "obsidian_error");
  i.rules = optional<int64_t>(j, "rules");
  return i;
}

// The keys must match those of the reader above. A field written here but not read there would be
// lost the next time an item is read and saved.
Json Item::toJson() const {
  Json j = Json::object();
  using JsonIO::put;
  put(j, "id", id);
  put(j, "status", status);
  put(j, "who", who);
  put(j, "kind", kind);
  put(j, "title", title);
  put(j, "say", say);
  put(j, "app", app);
  put(j, "where", where);
  put(j, "span", span);
  put(j, "step", step);
  put(j, "agent", agent);
  put(j, "est_min", est_min);
  put(j, "cwd", cwd);
  put(j, "prompt", prompt);
  put(j, "safe_auto", safe_auto);
  put(j, "evidence", evidence);
  put(j, "run", run);
  put(j, "group", group);
  put(j, "deliverable", deliverable);
  put(j, "first_seen", first_seen);
  put(j, "last_seen", last_seen);
  put(j, "day", day);
  put(j, "due", due);
  put(j, "usecase", usecase);
  put(j, "obsidian", obsidian);
  put(j, "obsidian_error", obsidian_error);
  put(j, "rules", rules);
  return j;
}

}  // namespace tidewell
