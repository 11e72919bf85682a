// GtkDesktop: the desktop's own calls behind AppDesktop: the clipboard, links and
// files through GIO, installed applications from the desktop entries of the XDG data
// folders, running applications through libwnck (X11), and icons from the icon theme
// drawn as 64×64 PNG data URLs.
#pragma once

#include <chrono>
#include <memory>

#include "shell/app_desktop.h"

typedef struct _GDesktopAppInfo GDesktopAppInfo;
typedef struct _GtkIconTheme GtkIconTheme;

namespace tidewell {

class GtkDesktop : public DesktopPlatform {
 public:
  GtkDesktop();
  ~GtkDesktop() override;

  void copyText(const std::string& text) override;
  bool openUri(const std::string& uri) override;
  bool raise(const std::string& name) override;
  bool launch(const std::string& name) override;
  std::optional<std::string> icon(const std::string& name) override;
  std::optional<App> defaultFor(const std::string& type) override;
  std::vector<App> handlersOf(const std::string& type) override;
  bool openWith(const std::string& id, const std::filesystem::path& file) override;
  bool spawn(const std::vector<std::string>& argv, const std::filesystem::path& cwd) override;

 private:
  struct Entries;
  // The installed desktop entry called `name`, if any (owned by the entry list).
  GDesktopAppInfo* entry(const std::string& name);
  GDesktopAppInfo* entryById(const std::string& id);
  Entries& entries();

  std::unique_ptr<Entries> entries_;
  std::chrono::steady_clock::time_point scanned_;
  GtkIconTheme* theme_ = nullptr;
};

}  // namespace tidewell
