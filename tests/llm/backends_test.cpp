/*
 * Checks which backend a configuration leads to and how that backend is set up, without sending
 * any request. Backends::pick returns a single HTTP or CLI backend, or a Fallback that pairs the
 * two, and route turns that object into a short word by looking at its dynamic type. ToolScope
 * decides whether a claude tool can be found while pick runs, so a scope has to be alive before
 * each call. The first test walks a table of modes, settings and keys with and without a tool; the
 * others look inside the built backends at endpoints, headers, models and trimming.
 */
#include "llm/backends.h"

#include <gtest/gtest.h>

#include "common/engine_error.h"
#include "fakes/fake_claude.h"
#include "llm/claude_cli.h"
#include "llm/fallback.h"
#include "llm/messages_api.h"
#include "llm/tool_scope.h"

namespace tidewell {
namespace {

using fakes::FakeClaude;

// What pick gives, in short: "proxy", "key", "proxy+cli", "key+cli", "cli" or
// "none" (no backend).
std::string route(const std::shared_ptr<const LLMBackend>& backend) {
  // The cast is to a reference, so a backend that is neither a Fallback, a ClaudeCLI nor a
  // MessagesAPI throws std::bad_cast and fails the test instead of yielding a wrong word.
  auto http = [](const LLMBackend& b) { return dynamic_cast<const MessagesAPI&>(b).label(); };
  if (auto* f = dynamic_cast<const Fallback*>(backend.get())) {
    EXPECT_TRUE(dynamic_cast<const ClaudeCLI*>(&f->fallback()));
    return http(f->primary()) + "+cli";
  }
  if (dynamic_cast<const ClaudeCLI*>(backend.get())) return "cli";
  return http(*backend);
}

// Turns the noBackend error into the table's word "none". An EngineError of another kind also
// yields "none", but fails the expectation on the way.
std::string pickRoute(const std::optional<std::string>& mode, const Config& config) {
  try {
    return route(Backends::pick(mode, config));
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), EngineError::Kind::noBackend);
    return "none";
  }
}

TEST(Backends, PickFollowsTheTableOfConfigurations) {
  // A tool installed on the machine would be found even in a scope without one, and the "no tool"
  // column could not hold.
  if (ToolScope::systemHasTool()) GTEST_SKIP() << "a claude tool is installed on this machine";
  struct Case {
    std::optional<std::string> mode;     // given by the caller
    std::optional<std::string> backend;  // in config.json
    std::optional<std::string> invite;
    std::optional<std::string> key;
    const char* withTool;
    const char* withoutTool;
  } cases[] = {
      {{}, {}, "inv", "sk", "proxy+cli", "proxy"},
      {{}, "auto", "inv", {}, "proxy+cli", "proxy"},
      {{}, "auto", {}, "sk", "key+cli", "key"},
      {{}, "auto", {}, {}, "cli", "none"},
      {{}, "auto", " \t ", " \n", "cli", "none"},
      {{}, "proxy", "inv", "sk", "proxy+cli", "proxy"},
      {{}, "proxy", {}, "sk", "key+cli", "key"},
      {{}, "proxy", {}, {}, "cli", "none"},
      {{}, "key", "inv", "sk", "key+cli", "key"},
      {{}, "api", "inv", "sk", "key+cli", "key"},
      {{}, "key", "inv", {}, "cli", "none"},
      {{}, "cli", "inv", "sk", "cli", "none"},
      {{}, "", "inv", "sk", "cli", "none"},
      {{}, "Auto", "inv", "sk", "cli", "none"},
      {{}, "KEY", "inv", "sk", "cli", "none"},
      {"cli", "auto", "inv", "sk", "cli", "none"},
      {"key", "proxy", "inv", "sk", "key+cli", "key"},
      {"", "auto", "inv", "sk", "cli", "none"},
  };
  FakeClaude tool;
  for (bool installed : {true, false}) {
    // An empty path gives a scope with no tool folder, which is the case of the last column.
    ToolScope scope(installed ? tool.folder() : std::filesystem::path());
    for (const Case& c : cases) {
      SCOPED_TRACE("mode " + c.mode.value_or("(none)") + ", backend " +
                   c.backend.value_or("(none)") + (installed ? ", tool" : ", no tool"));
      Config config;
      config.backend = c.backend;
      config.invite = c.invite;
      config.anthropic_api_key = c.key;
      // A mode from the caller beats the configured backend, even when it is empty: mode "" with
      // backend "auto" gives "cli", although an invite and a key are set. Names are matched
      // exactly, so "Auto" and "KEY" also end at the CLI.
      EXPECT_EQ(pickRoute(c.mode, config), installed ? c.withTool : c.withoutTool);
    }
  }
}

TEST(Backends, PickBuildsEachRouteFromTheConfiguration) {
  FakeClaude tool;
  ToolScope scope(tool.folder());
  Config config;
  // The padding differs per field on purpose: the expectations below want model, invite and key
  // without it.
  config.model = " model-x \n";
  config.invite = " \tinv-1\t ";
  config.anthropic_api_key = "\n sk-1 ";

  auto proxy = Backends::pick(std::nullopt, config);
  EXPECT_EQ(proxy->name(), "proxy:model-x→cli:model-x");
  const auto& fallback = dynamic_cast<const Fallback&>(*proxy);
  const auto& api = dynamic_cast<const MessagesAPI&>(fallback.primary());
  EXPECT_EQ(api.endpoint(), "https://proxy.tidewell.invalid/v1/messages");
  EXPECT_EQ(api.headers(), (std::map<std::string, std::string>{{"X-Tidewell-Invite", "inv-1"}}));
  EXPECT_EQ(api.model(), "model-x");
  const auto& cli = dynamic_cast<const ClaudeCLI&>(fallback.fallback());
  EXPECT_EQ(cli.path(), tool.path());
  EXPECT_EQ(cli.model(), "model-x");

  // Blanks around the address go, but its final slash stays, so appending "/v1/messages" gives a
  // double slash.
  config.proxy_url = " https://proxy.example/ ";
  EXPECT_EQ(dynamic_cast<const MessagesAPI&>(
                dynamic_cast<const Fallback&>(*Backends::pick(std::nullopt, config)).primary())
                .endpoint(),
            "https://proxy.example//v1/messages");

  auto key = Backends::pick("api", config);
  EXPECT_EQ(key->name(), "key:model-x→cli:model-x");
  const auto& keyAPI =
      dynamic_cast<const MessagesAPI&>(dynamic_cast<const Fallback&>(*key).primary());
  EXPECT_EQ(keyAPI.endpoint(), "https://api.anthropic.com/v1/messages");
  EXPECT_EQ(keyAPI.headers(), (std::map<std::string, std::string>{{"x-api-key", "sk-1"}}));

  EXPECT_EQ(Backends::pick("cli", config)->name(), "cli:model-x");
  EXPECT_EQ(Backends::pick("cli", Config{})->name(), "cli:claude-sonnet-5-5");
}

TEST(Backends, AnInviteWithALineBreakKeepsIt) {
  if (ToolScope::systemHasTool()) GTEST_SKIP() << "a claude tool is installed on this machine";
  Config config;
  config.invite = "inv\n";
  // With no tool in scope pick returns the MessagesAPI itself; with one it would be a Fallback and
  // the cast below would throw.
  ToolScope scope;
  auto backend = Backends::pick("proxy", config);
  EXPECT_EQ(dynamic_cast<const MessagesAPI&>(*backend).headers().at("X-Tidewell-Invite"), "inv\n");
}

}  // namespace
}  // namespace tidewell
