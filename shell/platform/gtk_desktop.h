// GtkDesktop: the desktop around the application: the clipboard and the user's
// default applications. Opening applications by name, answer actions, terminals,
// Claude Code sessions, mail drafts and icons come with their own components.
#pragma once

#include "shell/quiet_desktop.h"

namespace tidewell {

class GtkDesktop : public QuietDesktop {
 public:
  void copyText(const std::string& text) override;
  void openMarkdown(const std::filesystem::path& file) override;

  // The display name of the default application for Markdown files, if any.
  static std::optional<std::string> markdownApp();
};

}  // namespace tidewell
