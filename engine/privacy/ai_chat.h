// AIChat: recognises conversations with AI assistants in captured screen text: the
// assistant apps, their chat web sites, AI command-line tools in a terminal and
// browser tabs titled after an assistant, plus the markers of whose turn a line is
// and repeats of what the person typed. Tables are built once and shared read-only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/regex.h"

namespace tidewell::AIChat {

using NameSet = std::unordered_set<std::string>;

// Lower-case application names of assistant apps.
const NameSet& apps();
// Lower-case application names of terminals.
const NameSet& terminals();
// Lower-case application names of web browsers.
const NameSet& browsers();
// Lower-case web hosts of assistant chat sites, in a fixed order.
const std::vector<std::string>& hosts();
// The label an assistant page shows before the person's turn (English or French).
const Regex& personMarker();
// The label before the assistant's turn.
const Regex& answerMarker();

// Is this captured place (app name, window title, URL; empty when absent) an
// AI-assistant chat.
bool isAssistant(std::string_view app, std::string_view window, std::string_view url);

// The lower-case host of a URL text, without user information or port; nothing
// when there is none.
std::optional<std::string> host(std::string_view url);

// Whether `host` is `site` or one of its subdomains.
bool isOnSite(std::string_view host, std::string_view site);

// True when the line ends with the person-turn marker ("you said", "vous avez dit",
// "tu as dit"), optionally followed by a colon and white space.
bool isBareMarker(std::string_view line);

// Does the captured text repeat one of the texts the person typed.
bool matchesTyped(std::string_view text, const std::vector<std::string>& typed);

}  // namespace tidewell::AIChat
