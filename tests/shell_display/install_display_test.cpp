// The application installed as a user would install it (cmake --install into a
// prefix): the program, its pages and sample day, a desktop entry and an icon in the
// XDG folders; the installed program finds its pages.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "common/subprocess.h"
#include "shell_display/app_environment.h"
#include "testkit/background_process.h"
#include "testkit/gtk_complaints.h"
#include "testkit/patience.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::readFile;

SubprocessResult run(const std::string& program, const std::vector<std::string>& args) {
  SubprocessOptions options;
  options.timeout = testkit::patienceSeconds;
  return Subprocess::run(program, args, options);
}

TEST(Install, PutsTheProgramAnEntryAndAnIconWhereTheDesktopListsApplications) {
  testkit::TempDir prefix;
  SubprocessResult installed =
      run("/usr/bin/cmake", {"--install", TIDEWELL_BUILD_DIR, "--prefix", prefix.path()});
  ASSERT_EQ(installed.exitCode, 0) << installed.output << installed.error;

  // The entry: valid, named after the application id, starting the program.
  std::filesystem::path entry = prefix / "share/applications/dev.tidewell.Tidewell.desktop";
  SubprocessResult valid = run("/usr/bin/desktop-file-validate", {entry.string()});
  EXPECT_EQ(valid.exitCode, 0) << valid.output << valid.error;
  GKeyFile* keys = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(keys, entry.c_str(), G_KEY_FILE_NONE, nullptr));
  auto key = [&](const char* name) {
    gchar* value = g_key_file_get_string(keys, "Desktop Entry", name, nullptr);
    std::string out = value ? value : "";
    g_free(value);
    return out;
  };
  EXPECT_EQ(key("Type"), "Application");
  EXPECT_EQ(key("Name"), "Tidewell");
  EXPECT_EQ(key("Exec"), "tidewell");
  EXPECT_EQ(key("Icon"), "dev.tidewell.Tidewell");
  g_key_file_unref(keys);
  EXPECT_TRUE(std::filesystem::is_regular_file(prefix / "bin/tidewell"));

  // The icon, found through the icon theme as the desktop finds it.
  GtkIconTheme* theme = gtk_icon_theme_new();
  std::string icons = (prefix / "share/icons").string();
  const gchar* path[] = {icons.c_str(), "/usr/share/icons"};
  gtk_icon_theme_set_search_path(theme, path, 2);
  GdkPixbuf* icon = gtk_icon_theme_load_icon(theme, "dev.tidewell.Tidewell", 48,
                                             GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 48);
  std::filesystem::create_directories("install-shots");
  gdk_pixbuf_save(icon, "install-shots/icon-48.png", "png", nullptr, nullptr);
  g_object_unref(icon);
  g_object_unref(theme);

  // The installed program shows its installed pages.
  testkit::VirtualDisplay display;
  testkit::TempDir home;
  auto env = testkit::appEnvironment(display, home.path());
  env["TIDEWELL_STUB"] = "";
  ASSERT_TRUE(display.answering());
  testkit::BackgroundProcess app((prefix / "bin/tidewell").string(), {}, env,
                                 (home / "stdout.txt").string());
  auto log = [&] { return readFile(home / "state/Tidewell/tidewell.log"); };
  EXPECT_TRUE(testkit::eventually([&] {
    return log().find("Tidewell[drag] page loaded") != std::string::npos;
  })) << log()
      << readFile(home / "stdout.txt");
  EXPECT_NE(log().find("loading the pages from " + (prefix / "share/tidewell/web").string()),
            std::string::npos)
      << log();
  app.stop();
  testkit::expectNoGtkComplaints(home / "stdout.txt");
}

}  // namespace
}  // namespace tidewell
