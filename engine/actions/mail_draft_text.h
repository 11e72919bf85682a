// MailDraftText: turns the "## Email" section of a drafted deliverable into a link
// that opens a ready-to-send draft, either a "mailto:" link or Gmail's web compose
// page. A body too long for a link is cut, with a note that says so.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tidewell::MailDraftText {

struct Draft {
  std::string subject;
  std::string body;
  bool operator==(const Draft&) const = default;
};

struct Link {
  std::string url;
  bool truncated = false;
  bool operator==(const Link&) const = default;
};

// Appended to a body that had to be cut.
extern const std::string_view cutNote;

// The e-mail section of `markdown`: the first line after "## Email" must be
// "Subject: ..." with a non-empty subject; the body runs to the next "## " heading.
std::optional<Draft> extract(std::string_view markdown);

// The draft as a link no longer than `maxLength` characters (default 2000 for Gmail,
// 7000 for "mailto:"), cutting the body when needed; nothing when the text is no
// valid link.
std::optional<Link> url(const Draft& draft, bool gmail, std::optional<size_t> maxLength = {});

}  // namespace tidewell::MailDraftText
