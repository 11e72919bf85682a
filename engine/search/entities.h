// Entities: the app, sites, e-mail addresses and people one indexed document
// mentions, for the search facets. The user's own name is never a person. Pure
// text processing; the patterns and word lists are built once.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/regex.h"
#include "search/index_doc.h"

namespace tidewell::Entities {

// (kind, name): kind is "app", "site", "email" or "person"; name the display form.
using Entity = std::pair<std::string, std::string>;

// The folded form entities are compared by: case and diacritics folded,
// lower-cased, trimmed.
std::string folded(std::string_view text);

// The entities of a document, each folded form once per kind. `fullName` is the
// user's full name (the system's by default).
std::vector<Entity> extract(const IndexDoc& doc);
std::vector<Entity> extract(const IndexDoc& doc, std::string_view fullName);

// Person names ("First Last") in order of first appearance, without repeats.
std::vector<std::string> people(std::string_view text);
std::vector<std::string> people(std::string_view text, std::string_view fullName);

// Whether a folded "first last" is the user's name in either order.
bool isSelf(std::string_view foldedName);
bool isSelf(std::string_view foldedName, std::string_view fullName);
// The user's folded name as "first last" and as "last first"; the whole folded
// name when it has fewer than two words.
std::string selfTwoWords();
std::string selfTwoWords(std::string_view fullName);
std::string selfNameSwapped();
std::string selfNameSwapped(std::string_view fullName);

// A capitalised first name and a last name (groups 1 and 2).
const Regex& person();
// A web link.
const Regex& link();
// Words never part of a person's name.
const std::unordered_set<std::string>& notNames();

}  // namespace tidewell::Entities
