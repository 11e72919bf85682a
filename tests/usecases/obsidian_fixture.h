// A vault, a support folder and a fixed time zone for the Obsidian card's tests,
// with items that carry evidence and a writer whose opener records what it was asked.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "day/today_store.h"
#include "fixtures.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"
#include "usecases/obsidian.h"
#include "usecases/obsidian_cache.h"
#include "usecases/obsidian_writer.h"
#include "usecases/use_cases.h"

namespace tidewell::usecase_test {

inline Item openItem(const std::string& id, const std::string& title, const std::string& t,
                     const std::string& quote, const std::string& day = "2026-03-04") {
  Item i = makeItem(id, ItemKind::email, title);
  i.span = {t, t};
  i.step = "Send the reply";
  i.day = day;
  i.evidence = {Evidence{std::nullopt, t, "Mail", quote, std::nullopt, std::nullopt}};
  return i;
}

class VaultTest : public ::testing::Test {
 protected:
  VaultTest() {
    std::filesystem::create_directories(vaultDir);
    UseCases::setLog([this](const std::string& line) { logged.push_back(line); });
  }
  ~VaultTest() override {
    UseCases::setLog([](const std::string&) {});
  }

  void save(std::vector<Item> list) { TodayStore::shared().save(makeFile(std::move(list))); }
  std::optional<Item> item(const std::string& id) { return TodayStore::shared().item(id); }
  std::filesystem::path folder() const { return vaultDir / "Tidewell"; }
  std::filesystem::path note() const { return folder() / (day + " Loose ends.md"); }
  Obsidian::Vault vault() const { return {vaultDir.string(), "Work"}; }
  std::string key() const { return day + "-" + Obsidian::stableHex(vaultDir.string()); }

  testkit::TempSupport support;
  testkit::TempDir home;
  std::filesystem::path vaultDir = home / "Work";
  testkit::ScopedEnv tz{"TZ", "UTC"};
  testkit::ScopedEnv chosen{"TIDEWELL_OBSIDIAN_VAULT", vaultDir.string()};
  testkit::ScopedEnv noOpen{"TIDEWELL_OBSIDIAN_NO_OPEN", std::nullopt};
  const std::string day = "2026-03-04";
  std::vector<std::string> opened;
  // The writer's surroundings, with an opener that records the links it is given.
  Obsidian::WriterEnv writer{.open = [this](const std::string& url) { opened.push_back(url); }};
  std::vector<std::string> logged;
};

}  // namespace tidewell::usecase_test
