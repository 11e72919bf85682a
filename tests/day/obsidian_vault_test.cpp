/*
 * Checks how the user's Obsidian vault is found: first an environment variable, then Obsidian's
 * own list of vaults in the native, Flatpak and Snap locations, in that order. Each test points
 * HOME at a temporary folder, creates vault folders there and writes list files, then asks for the
 * vault. The lookup depends on the environment, so the Home object must exist before the first
 * call.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "day/obsidian_vault.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::ScopedEnv;

// The folder is declared first because the HOME value is read from it, and members are initialised
// in order of declaration. The other two variables are left without a value, so settings on the
// developer's machine cannot change the result.
struct Home {
  testkit::TempDir dir;
  ScopedEnv home{"HOME", dir.path().string()};
  ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
  ScopedEnv chosen{"TIDEWELL_OBSIDIAN_VAULT", std::nullopt};

  std::string folder(const std::string& name) {
    std::filesystem::create_directories(dir / name);
    return (dir / name).string();
  }
  void list(const std::string& json, const std::string& at = ".config/obsidian/obsidian.json") {
    testkit::writeFile(dir.path() / at, json);
  }
  // The path is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
  std::string listing(const std::string& path) {
    return R"({"vaults":{"a":{"path":")" + path + R"(","open":true}}})";
  }
};

TEST(ObsidianVault, TheVariableWinsAndDoesNotFallBack) {
  Home h;
  const auto listed = h.folder("Listed");
  h.list(R"({"vaults":{"a":{"path":")" + listed + R"(","open":true}}})");
  h.folder("Chosen");
  {
    ScopedEnv env("TIDEWELL_OBSIDIAN_VAULT", "~/Chosen");
    EXPECT_EQ(Obsidian::vault(), (Obsidian::Vault{(h.dir / "Chosen").string(), "Chosen"}));
  }
  {
    // A vault chosen by the variable but missing on disk gives no vault, although the listed one
    // exists. The tilde stands for HOME.
    ScopedEnv env("TIDEWELL_OBSIDIAN_VAULT", "~/Missing");
    EXPECT_FALSE(Obsidian::vault());
  }
  ScopedEnv empty("TIDEWELL_OBSIDIAN_VAULT", "");
  EXPECT_EQ(Obsidian::vault(), (Obsidian::Vault{listed, "Listed"}));
}

TEST(ObsidianVault, PicksTheOpenVaultThenTheMostRecentExistingOne) {
  Home h;
  const auto older = h.folder("Older"), newer = h.folder("Newer"), open = h.folder("Open");
  h.list(R"({"vaults":{
    "1":{"path":")" +
         older + R"(","ts":100},
    "2":{"path":")" +
         newer + R"(","ts":300},
    "3":{"path":")" +
         (h.dir / "Gone").string() + R"(","ts":900,"open":true},
    "4":{"ts":999}}})");
  // The open vault with time 900 is skipped because its folder does not exist, and the entry with
  // 999 has no path. Of the two left, 300 beats 100.
  EXPECT_EQ(Obsidian::vault(), (Obsidian::Vault{newer, "Newer"}));
  h.list(R"({"vaults":{"1":{"path":")" + newer + R"(","ts":300},
    "2":{"path":")" +
         open + R"(","ts":1,"open":true}}})");
  // Being open outranks being recent: time 1 wins over 300.
  EXPECT_EQ(Obsidian::vault(), (Obsidian::Vault{open, "Open"}));
}

TEST(ObsidianVault, AFlatpakOrSnapInstallIsReadAfterTheNativeOne) {
  const std::string flatpak = ".var/app/md.obsidian.Obsidian/config/obsidian/obsidian.json";
  const std::string snap = "snap/obsidian/current/.config/obsidian/obsidian.json";
  for (const std::string& at : {flatpak, snap}) {
    SCOPED_TRACE(at);
    // Created inside the loop, so the Snap round does not see the Flatpak round's list.
    Home h;
    const auto packaged = h.folder("Packaged");
    h.list(h.listing(packaged), at);
    EXPECT_EQ(Obsidian::vault(), (Obsidian::Vault{packaged, "Packaged"}));
    // A native list with a vault comes first; one whose vaults are gone does not.
    h.list(h.listing((h.dir / "Gone").string()));
    EXPECT_EQ(Obsidian::vault(), (Obsidian::Vault{packaged, "Packaged"}));
    const auto native = h.folder("Native");
    h.list(h.listing(native));
    EXPECT_EQ(Obsidian::vault(), (Obsidian::Vault{native, "Native"}));
  }
  Home h;
  const auto second = h.folder("Second"), third = h.folder("Third");
  h.list(h.listing(third), snap);
  // Written after the Snap list, yet it wins, so the order of the locations decides and not the
  // age of the files.
  h.list(h.listing(second), flatpak);
  EXPECT_EQ(Obsidian::vault(), (Obsidian::Vault{second, "Second"}));
  // Moving the config folder moves the native list with it, and that list still comes before both
  // packaged ones.
  ScopedEnv config("XDG_CONFIG_HOME", (h.dir / "elsewhere").string());
  const auto moved = h.folder("Moved");
  h.list(h.listing(moved), "elsewhere/obsidian/obsidian.json");
  EXPECT_EQ(Obsidian::vault(), (Obsidian::Vault{moved, "Moved"}));
}

TEST(ObsidianVault, AnUnusableListGivesNoVault) {
  Home h;
  EXPECT_FALSE(Obsidian::vault());
  const auto folder = h.folder("V");
  // The last text names a folder that exists, next to an entry that is a number, and the answer is
  // still no vault.
  for (const std::string& text :
       {std::string("not json"), std::string("[]"), std::string(R"({"vaults":[]})"),
        R"({"vaults":{"a":{"path":")" + folder + R"("},"b":3}})"}) {
    h.list(text);
    EXPECT_FALSE(Obsidian::vault()) << text;
  }
}

}  // namespace
}  // namespace tidewell
