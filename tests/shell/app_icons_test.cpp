#include "shell/app_icons.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "common/bounds.h"
#include "recording_desktop.h"
#include "shell/platform/gtk_desktop.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::ScopedEnv;
using testkit::TempDir;
using testkit::writeFile;
using Names = std::vector<std::string>;

TEST(AppNames, RecordedNamesMapToTheApplicationsToTry) {
  struct Case {
    std::string name, terminal;
    Names first;  // the first candidates, in order
  };
  const std::vector<Case> cases = {
      {"Claude Code", "terminal", {"Terminal", "GNOME Terminal"}},
      {"Claude Code", "warp", {"Warp", "Terminal"}},
      {" ZSH ", "terminal", {"Terminal"}},
      {"iTerm2", "warp", {"iTerm", "iTerm2", "Warp"}},
      {"Code", "terminal", {"Visual Studio Code"}},
      {"Code.app", "terminal", {"Visual Studio Code"}},
      {"Google Meet", "terminal", {"Google Meet", "Google Chrome"}},
      {"Notion.app", "terminal", {"Notion"}},
      {"Firefox ESR", "terminal", {"Firefox ESR"}},
      {"My.application", "terminal", {"My.application"}},
  };
  for (const Case& c : cases) {
    Names all = AppNames::candidates(c.name, c.terminal);
    ASSERT_GE(all.size(), c.first.size()) << c.name;
    EXPECT_EQ(Names(all.begin(), all.begin() + c.first.size()), c.first) << c.name;
  }
  EXPECT_EQ(AppNames::candidates("Notion.app", "terminal").size(), 1u);
  EXPECT_EQ(AppNames::terminals("terminal").back(), "Warp");
}

TEST(AppNames, NamesThatCouldReachAPathAreRefused) {
  for (const std::string& bad :
       Names{"", "/usr/bin/xterm", "../evil", ".hidden", std::string("a\0b", 3)})
    EXPECT_FALSE(AppNames::acceptable(bad)) << bad;
  for (std::string good : {"Firefox", "Visual Studio Code", "Code.app", "a.b"})
    EXPECT_TRUE(AppNames::acceptable(good)) << good;
}

class AppIconsCache : public ::testing::Test {
 protected:
  Names rendered;
  std::map<std::string, std::string> have = {
      {"Terminal", "data:t"}, {"Visual Studio Code", "data:c"}, {"Warp", "data:w"}};
  AppIcons icons{[this](const std::string& candidate) -> std::optional<std::string> {
                   rendered.push_back(candidate);
                   auto it = have.find(candidate);
                   return it == have.end() ? std::nullopt : std::optional(it->second);
                 },
                 [] { return std::string("terminal"); }};
};

TEST_F(AppIconsCache, EveryAnswerIsRememberedUnderTheTrimmedName) {
  EXPECT_EQ(icons.icon("Code"), "data:c");
  EXPECT_EQ(icons.icon("  Code \n"), "data:c");
  EXPECT_EQ(icons.icon("Claude Code"), "data:t");
  EXPECT_EQ(icons.icon("Nothing"), std::nullopt);
  EXPECT_EQ(icons.icon(" Nothing"), std::nullopt);
  EXPECT_EQ(rendered, (Names{"Visual Studio Code", "Terminal", "Nothing"}));
}

TEST_F(AppIconsCache, LongAndPathLikeNamesAreNeverRendered) {
  std::string eighty(80, 'x');
  EXPECT_EQ(icons.icon(eighty), std::nullopt);
  EXPECT_EQ(icons.icon(std::string(79, 'y')), std::nullopt);
  EXPECT_EQ(icons.icon("../Terminal"), std::nullopt);
  EXPECT_EQ(icons.icon("/usr/bin/code"), std::nullopt);
  EXPECT_EQ(rendered, Names{std::string(79, 'y')});
}

TEST_F(AppIconsCache, LookupKeepsTheNamesAsSentAndTakesAtMostEighty) {
  Json found = icons.lookup({" Code", "Nothing", "Claude Code"});
  EXPECT_EQ(found, (Json{{" Code", "data:c"}, {"Claude Code", "data:t"}}));

  Names many(Bound::kIconNames, "Nothing");
  many.push_back("Code");
  EXPECT_EQ(icons.lookup(many), Json::object());
}

TEST_F(AppIconsCache, TheDayMapTakesTheItemsAndTheirEvidence) {
  std::vector<Json> items = {
      {{"app", "Code"}, {"evidence", {{{"app", "Warp"}}, {{"app", 7}}, "x"}}},
      {{"app", "Nothing"}},
      {{"evidence", "none"}},
      "not an item",
  };
  EXPECT_EQ(icons.map(items), (Json{{"Code", "data:c"}, {"Warp", "data:w"}}));
}

// A data folder with desktop entries and a hicolor icon, in front of the system's
// (which keeps the MIME database that image loading needs).
class InstalledIcons : public ::testing::Test {
 protected:
  TempDir data;
  ScopedEnv dirs{"XDG_DATA_DIRS", data.path().string() + ":/usr/share"};
  ScopedEnv home{"XDG_DATA_HOME", (data / "home").string()};
  ScopedEnv display{"DISPLAY", std::nullopt};

  void SetUp() override {
    png(16, 16, data / "icons/hicolor/48x48/apps/fakeapp.png");
    png(128, 32, data / "wide.png");
    writeFile(data / "icons/hicolor/index.theme",
              "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
              "[48x48/apps]\nSize=48\nType=Fixed\n");
    entry("fakeapp.desktop", "Name=Fake App\nIcon=fakeapp\nExec=true\n");
    entry("org.example.Wide.desktop",
          "Name=Wide\nIcon=" + (data / "wide.png").string() + "\nExec=true\n");
    entry("gone.desktop", "Name=Gone\nIcon=fakeapp\nExec=true\nHidden=true\n");
  }

  void entry(const std::string& file, const std::string& body) {
    writeFile(data / "applications" / file, "[Desktop Entry]\nType=Application\n" + body);
  }

  static void png(int w, int h, const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
    gdk_pixbuf_fill(p, 0xff4436ff);
    ASSERT_TRUE(gdk_pixbuf_save(p, path.c_str(), "png", nullptr, nullptr));
    g_object_unref(p);
  }

  // The image of a PNG data URL: width, height and channels.
  static std::vector<int> image(const std::string& url) {
    const std::string head = "data:image/png;base64,";
    if (url.rfind(head, 0) != 0) return {};
    gsize size = 0;
    guchar* bytes = g_base64_decode(url.substr(head.size()).c_str(), &size);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    std::vector<int> out;
    if (gdk_pixbuf_loader_write(loader, bytes, size, nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader);
      out = {gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p), gdk_pixbuf_get_n_channels(p)};
    }
    g_object_unref(loader);
    g_free(bytes);
    return out;
  }

  GtkDesktop platform;
};

TEST_F(InstalledIcons, AnInstalledApplicationGivesA64PixelPngDataUrl) {
  for (std::string name : {"Fake App", "fake app", "fakeapp", "Wide", "org.example.wide"}) {
    std::optional<std::string> url = platform.icon(name);
    ASSERT_TRUE(url) << name;
    EXPECT_EQ(image(*url), (std::vector<int>{64, 64, 4})) << name;
  }
  EXPECT_FALSE(platform.icon("Gone"));
  EXPECT_FALSE(platform.icon("Nothing"));

  AppDesktop desktop(platform);
  Json icons = desktop.icons({"Fake App.app", "Nothing", "Wide"});
  EXPECT_EQ(icons.size(), 2u);
  EXPECT_EQ(image(icons.value("Fake App.app", "")), (std::vector<int>{64, 64, 4}));
}

}  // namespace
}  // namespace tidewell
