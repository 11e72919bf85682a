// MessageDirection: who wrote the lines of a captured chat or mail window. It tells
// chat and mail places apart, reads direct-message partners from window titles,
// compares people's names as name tokens (letters only, lower-cased, without
// diacritics), judges candidate author names, splits a window's lines into chunks
// with their authors, and recognises the person's own marker and text being typed.
// Stateless apart from one lock-guarded cache of compiled patterns; every function
// may run on any thread.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "day/clock.h"

namespace tidewell::MessageDirection {

using Names = std::unordered_set<std::string>;

inline constexpr std::string_view chat = "chat";
inline constexpr std::string_view mail = "mail";

// ---- Places and name tokens

// "chat", "mail" or nothing for a captured place (application name, window title,
// page address when there is one).
std::optional<std::string> kind(std::string_view app, std::string_view window,
                                std::string_view url = {});
// The name tokens of the direct-message partner named in a window title; empty
// when it names none. `app` plays no part.
Names peerTokens(std::string_view app, std::string_view window);
// The name tokens of a text, in order, duplicates kept.
std::vector<std::string> tokens(std::string_view text);
// The user's full name: the passwd entry's GECOS field up to its first comma; ""
// when there is none.
std::string fullUserName();
// The person's own name tokens from the account (full name and account name).
Names systemNames();
// The tokens of 3 characters or more of a full name and an account name.
Names ownNames(std::string_view fullName, std::string_view account);

// ---- Author names

// Whether an author name designates the person (a lone self word, or tokens that
// all match own names, initials and one recognition slip allowed).
bool isOwn(std::string_view name, const Names& names);
// Whether two tokens differ by exactly one typical recognition confusion.
bool confusable(std::string_view a, std::string_view b);
// Whether an author name resembles, without being, one of the person's names.
bool nearOwn(std::string_view name, const Names& names);
// Levenshtein distance in characters.
size_t editDistance(std::string_view a, std::string_view b);
// Whether a label is believable as a person's name; `whole` tells that the header
// that carried it makes up its whole line.
bool plausible(std::string_view label, bool whole, const Names& names);

struct Canonical {
  std::string label;
  int32_t cut = 0;  // UTF-16 code units cut from the front
  bool operator==(const Canonical&) const = default;
};
// The clean form of a label given the labels already believed in the window.
Canonical canonical(std::string_view label, const Names& known);

// ---- Who wrote a line

struct Who {
  enum class Kind { them, you, unknown };
  Kind kind = Kind::unknown;
  std::string name;  // the author label, for `them` only

  static Who them(std::string name) { return {Kind::them, std::move(name)}; }
  static Who you() { return {Kind::you, {}}; }
  static Who unknown() { return {}; }
  bool operator==(const Who&) const = default;
};

struct Chunk {
  std::string text;  // white-space runs made one space, otherwise untrimmed; never blank
  Who who;
  bool typing = false;
  bool answered = false;    // chat only: the person wrote after it
  bool isExplicit = false;  // starts at its own author header or colon form
  std::optional<std::string> label;
  bool operator==(const Chunk&) const = default;
};

// Splits the lines of one chat or mail window into attributed chunks. `names` are
// the person's own name tokens, `kind` "chat" or "mail", `peer` the partner's
// tokens of a direct-message window, `learned` lower-cased labels that count as
// the person's in this thread.
std::vector<Chunk> read(const std::vector<std::string>& lines, const Names& names,
                        std::string_view kind, const Names& peer, const Names& learned);

// ---- Own marker and typed text

// Whether a line opens with "you", "vous" or "moi", a colon and some text.
bool hasOwnMarker(std::string_view line);

struct TextAt {
  std::string text;
  Date at;
};

// The texts a window showed being typed.
struct Typed {
  std::set<std::string> partials;  // earlier, shorter versions of a text being typed
  std::set<std::string> openings;  // the opening words of the texts that grew
  // Whether the line is one of the partials or contains one of the openings.
  bool covers(std::string_view line) const;
  bool operator==(const Typed&) const = default;
};

// Digests the lines of a window with the times they were seen (any order).
Typed typed(const std::vector<TextAt>& rows);

}  // namespace tidewell::MessageDirection
