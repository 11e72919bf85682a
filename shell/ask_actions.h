// AskActions: what one action attached to an Ask answer does: open a web or vault
// link, copy a text, or start an e-mail draft. Only http, https and "obsidian://open"
// links are opened; a draft's recipient is one plain address and every part of the
// "mailto:" link is percent-encoded, so no header or recipient can be slipped in.
#pragma once

#include <string>
#include <string_view>

#include "common/json_io.h"

namespace tidewell::AskActions {

struct Step {
  enum class Kind { nothing, open, copy, unknown };
  Kind kind = Kind::nothing;
  std::string value;  // the link to open or the text to copy
};

// The step for an action object ("kind", "url", "text", "to", "subject", "body").
Step plan(const Json& action);

// Whether `url` is an http or https link with a host, or an "obsidian://open" link.
bool openable(std::string_view url);

// Whether `to` is one plain address: local part, "@", domain; no blanks, commas,
// quotes, brackets or query characters.
bool plainAddress(std::string_view to);

// "mailto:<to>?subject=…&body=…"; a recipient that is not one plain address is left out.
std::string mailto(const std::string& to, const std::string& subject, const std::string& body);

}  // namespace tidewell::AskActions
