/*
 * Checks how actions from a page and names of applications become calls on the desktop platform,
 * and what the user is told when nothing could be done. The fixture puts a real AppDesktop over a
 * recording platform: a test sets what is installed, running or registered there, acts, then
 * compares the log and the returned message. Ask actions go through run(), which starts each one
 * on an empty log; tests that call the desktop directly clear the log themselves or let it add up
 * over several calls. An empty log beside a message means the request stopped before it reached
 * the platform.
 */
#include "shell/app_desktop.h"

#include <gtest/gtest.h>

#include "recording_desktop.h"
#include "shell/ask_actions.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::ScopedEnv;
using testkit::TempSupport;
using testkit::writeFile;
using Log = std::vector<std::string>;

class AppDesktopTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so the support folder and the
  // platform outlive the desktop that uses them.
  TempSupport support;
  testing::RecordingDesktop platform;
  AppDesktop desktop{platform};

  // Each test starts with this setting; a test may write config.json again later and expects the
  // desktop, already built, to follow it.
  void SetUp() override { config(R"({"terminal":"terminal"})"); }
  void config(const std::string& json) { writeFile(support / "config.json", json); }
  Log run(const Json& action) {
    platform.log.clear();
    said = desktop.runAskAction(action);
    return platform.log;
  }
  // Holds nullopt after an action that was carried out, else the sentence for the user.
  NotDone said;  // what the last action run said it could not do
};

const std::string kNothingToDo =
    "Not done: the action holds no web or Obsidian link to open and no text to copy.";

TEST_F(AppDesktopTest, AnswerLinksOpenOnlyForTheWebAndVaultNotes) {
  struct Case {
    std::string url;
    bool opens;
  };
  // The scheme's case does not matter and the link is passed on as written. For obsidian: only the
  // whole word "open" counts, so "openx" and "new" are refused, as are a web link without a host
  // and one holding a space or a line break.
  const std::vector<Case> cases = {
      {"https://example.com/a?b=1", true},
      {"HTTP://Example.com", true},
      {"obsidian://open?vault=Work&file=Plan", true},
      {"obsidian://open", true},
      {"obsidian://new?vault=Work", false},
      {"obsidian://openx", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mailto:a@b.c", false},
      {"https://", false},
      {"https://exa mple.com", false},
      {"https://example.com/\nx", false},
      {"example.com", false},
      {"", false},
  };
  for (const Case& c : cases) {
    Log expected;
    if (c.opens) expected.push_back("open " + c.url);
    EXPECT_EQ(run({{"kind", "open_url"}, {"url", c.url}}), expected) << c.url;
    EXPECT_EQ(said, c.opens ? std::nullopt : NotDone(kNothingToDo)) << c.url;
  }
  // A url that is not a string counts as no link at all; it must not throw.
  EXPECT_EQ(run({{"kind", "open_url"}, {"url", 5}}), Log{});
  EXPECT_EQ(said, kNothingToDo);
  // A link nothing on the desktop opens is said to have stayed shut, by its kind.
  platform.opens = false;
  run({{"kind", "open_url"}, {"url", "obsidian://open?vault=Work"}});
  EXPECT_EQ(said, "Not opened: no application here opens obsidian: links.");
  run({{"kind", "draft_email"}, {"to", "ana@example.com"}});
  EXPECT_EQ(said, "Not opened: no application here opens mailto: links.");
}

TEST_F(AppDesktopTest, CopyPutsOnlyATextOnTheClipboard) {
  EXPECT_EQ(run({{"kind", "copy"}, {"text", "a\nb"}}), Log{"copy a\nb"});
  EXPECT_EQ(said, std::nullopt);
  // An empty text is treated like a missing one, so the clipboard keeps what it had.
  EXPECT_EQ(run({{"kind", "copy"}, {"text", ""}}), Log{});
  EXPECT_EQ(said, kNothingToDo);
  EXPECT_EQ(run({{"kind", "copy"}}), Log{});
  EXPECT_EQ(said, kNothingToDo);
  // An unknown kind is refused even when it carries a text, and gets a different message from a
  // known kind with nothing to act on.
  for (const Json& unknown : {Json{{"kind", "nonsense"}, {"text", "x"}}, Json::object()}) {
    EXPECT_EQ(run(unknown), Log{});
    EXPECT_EQ(said, "Not done: Tidewell does not know this action.");
  }
}

TEST_F(AppDesktopTest, MailDraftsEncodeEveryPartSoNothingCanBeAdded) {
  struct Case {
    Json action;
    std::string link;
  };
  // Subject and body stay in the link even when empty. Encoding turns "&" into %26 and a line
  // break into %0D%0A, so "x\r\nBcc: ..." remains part of the subject. In the address only the "@"
  // between its two parts stays bare: "+" becomes %2B.
  const std::vector<Case> cases = {
      {{{"to", "ana@example.com"}, {"subject", "Q3 deck & notes"}, {"body", "Hi Ana,\nsee=ok"}},
       "mailto:ana@example.com?subject=Q3%20deck%20%26%20notes&body=Hi%20Ana%2C%0Asee%3Dok"},
      {Json::object(), "mailto:?subject=&body="},
      {{{"to", "o'neil+tag@mail.example.org"}},
       "mailto:o%27neil%2Btag@mail.example.org?subject=&body="},
      // Recipients that would add a header, a second recipient or a query are dropped.
      {{{"to", "a@b.c?cc=eve@x.y"}, {"subject", "s"}}, "mailto:?subject=s&body="},
      {{{"to", "a@b.c\r\nBcc: eve@x.y"}}, "mailto:?subject=&body="},
      {{{"to", "a@b.c,eve@x.y"}}, "mailto:?subject=&body="},
      {{{"to", "Ana <a@b.c>"}}, "mailto:?subject=&body="},
      {{{"to", "a@b@c"}}, "mailto:?subject=&body="},
      {{{"to", ".a@b.c"}}, "mailto:?subject=&body="},
      {{{"to", "a@b.c"}, {"subject", "x\r\nBcc: eve@x.y"}, {"body", "&to=eve@x.y"}},
       "mailto:a@b.c?subject=x%0D%0ABcc%3A%20eve%40x.y&body=%26to%3Deve%40x.y"},
  };
  for (const Case& c : cases) {
    Json action = c.action;
    action["kind"] = "draft_email";
    EXPECT_EQ(run(action), Log{"open " + c.link}) << c.action.dump();
  }
}

TEST_F(AppDesktopTest, AnApplicationIsBroughtForwardElseLaunchedThroughItsAliases) {
  // The platform's sets hold lower-case names, while its log shows the display name that the alias
  // led to.
  platform.installed = {"visual studio code", "terminal"};
  EXPECT_EQ(desktop.openApp("code"), std::nullopt);
  EXPECT_EQ(platform.log, Log{"launch Visual Studio Code"});

  platform.log.clear();
  // Still installed, but now running too: raising wins over launching. The ".app" ending is
  // ignored in the lookup.
  platform.running = {"visual studio code"};
  EXPECT_EQ(desktop.openApp("Code.app"), std::nullopt);
  EXPECT_EQ(platform.log, Log{"raise Visual Studio Code"});

  platform.log.clear();
  EXPECT_EQ(desktop.openApp("zsh"), std::nullopt);
  EXPECT_EQ(platform.log, Log{"launch Terminal"});

  platform.log.clear();
  // The length 6 keeps the NUL and the "x" in the last name; without it the string would end at
  // "code", which does open.
  for (const std::string& name : {std::string("/usr/bin/code"), std::string("../code"),
                                  std::string(".code"), std::string("code\0x", 6)})
    EXPECT_EQ(desktop.openApp(name),
              name + " did not open: Tidewell opens applications by name, never a file.");
  EXPECT_EQ(desktop.openApp("nothing"),
            "nothing did not open: no application of that name runs or is installed.");
  EXPECT_EQ(platform.log, Log{});
}

TEST_F(AppDesktopTest, TheRecorderOpensItsApplicationElseItsWebSite) {
  // Both variables point into the temporary folder, so a screenpipe entry installed on the machine
  // running the test cannot change the result.
  ScopedEnv dataHome("XDG_DATA_HOME", (support.root() / "data").string());
  ScopedEnv dataDirs("XDG_DATA_DIRS", (support.root() / "none").string());
  struct Case {
    bool entry;
    std::set<std::string> installed, running;
    Log log;
  };
  // Without a desktop entry the web site opens even though the platform could launch the name;
  // with one, a running recorder is raised, and a failed launch falls back to the site.
  const std::vector<Case> cases = {
      {false, {"screenpipe"}, {}, {"open https://screenpi.pe"}},
      {true, {"screenpipe"}, {}, {"launch screenpipe"}},
      {true, {"screenpipe"}, {"screenpipe"}, {"raise screenpipe"}},
      {true, {}, {}, {"open https://screenpi.pe"}},  // an entry that does not start
  };
  for (const Case& c : cases) {
    // Removes the entry of the case before, which would otherwise count for this one.
    std::filesystem::remove_all(support.root() / "data");
    if (c.entry)
      writeFile(support.root() / "data/applications/screenpipe.desktop", "[Desktop Entry]");
    platform.installed = c.installed;
    platform.running = c.running;
    platform.log.clear();
    desktop.openRecorder();
    EXPECT_EQ(platform.log, c.log) << c.entry << c.installed.size() << c.running.size();
  }
}

TEST_F(AppDesktopTest, TheTerminalComesForwardOrIsLaunched) {
  platform.installed = {"konsole", "warp"};
  EXPECT_EQ(desktop.bringTerminalToFront("Terminal"), std::nullopt);
  EXPECT_EQ(desktop.bringTerminalToFront("Warp"), std::nullopt);
  // A running terminal is preferred to the one asked for, even when the name is unknown. The log
  // is not cleared between the three calls, so it also proves their order.
  platform.running = {"gnome terminal"};
  EXPECT_EQ(desktop.bringTerminalToFront("anything"), std::nullopt);
  EXPECT_EQ(platform.log, (Log{"launch Konsole", "launch Warp", "raise GNOME Terminal"}));
  EXPECT_EQ(desktop.defaultTerminal(), "Terminal");
  platform.installed.clear();
  platform.running.clear();
  // "Terminal" stands for whichever terminal there is, so its message names none; a specific name
  // such as Warp is repeated to the user.
  EXPECT_EQ(desktop.bringTerminalToFront("Terminal"),
            "No terminal came forward: none runs or is installed.");
  EXPECT_EQ(desktop.bringTerminalToFront("Warp"),
            "No terminal came forward: Warp neither runs nor is installed.");
}

TEST_F(AppDesktopTest, MarkdownOpensInATextApplicationNeverInAnyHandler) {
  using App = DesktopPlatform::App;
  const App code{"code.desktop", "Visual Studio Code"}, typora{"typora.desktop", "Typora"},
      gedit{"org.gnome.gedit.desktop", "Text Editor"}, kate{"org.kde.kate.desktop", "Kate"},
      firefox{"firefox-esr.desktop", "Firefox"};
  struct Case {
    std::optional<App> markdown, plain;
    std::vector<App> handlers;
    std::optional<std::string> chosen;
  };
  // The Markdown default is taken unless it is a code editor or browser, then the plain-text
  // default by the same rule, then the handlers. Among those, Text Editor is chosen over Kate
  // though Kate is listed first, and Kate is taken when alone. With only a code editor and a
  // browser, nothing opens.
  const std::vector<Case> cases = {
      {typora, gedit, {}, "typora.desktop"},
      {code, gedit, {}, "org.gnome.gedit.desktop"},
      {code, firefox, {firefox, kate, gedit}, "org.gnome.gedit.desktop"},
      {std::nullopt, std::nullopt, {kate}, "org.kde.kate.desktop"},
      {code, code, {code, firefox}, std::nullopt},
  };
  const std::filesystem::path file = "/deliverables/2026-03-04/x.md";
  for (const Case& c : cases) {
    platform.log.clear();
    platform.defaults.clear();
    if (c.markdown) platform.defaults["text/markdown"] = *c.markdown;
    if (c.plain) platform.defaults["text/plain"] = *c.plain;
    platform.handlers["text/plain"] = c.handlers;
    const NotDone said = desktop.openMarkdown(file);
    Log expected;
    if (c.chosen) expected.push_back("openWith " + *c.chosen + " " + file.string());
    EXPECT_EQ(platform.log, expected) << c.chosen.value_or("none");
    EXPECT_EQ(said, c.chosen ? std::nullopt
                             : NotDone("x.md did not open: no text application is installed."));
    // The name offered to the user must exist exactly when a file would open.
    EXPECT_EQ(desktop.markdownAppName().has_value(), c.chosen.has_value());
  }
  // An application was found but failed to start, so the message names it instead of saying none
  // is installed.
  platform.defaults["text/markdown"] = typora;
  platform.opens = false;
  EXPECT_EQ(desktop.openMarkdown(file), "x.md did not open: Typora did not start.");
}

TEST_F(AppDesktopTest, AMailDraftOpensInTheChosenClientOnlyWithAnEmailSection) {
  // The section after the e-mail is there to show that the draft ends at the next heading.
  const std::string md = "# Reply\n\n## Email\nSubject: Deck\n\nHi Ana,\nattached.\n\n## Notes\nx";
  EXPECT_EQ(desktop.openMailDraft(md), std::nullopt);
  ASSERT_EQ(platform.log.size(), 1u);
  EXPECT_EQ(platform.log[0].rfind("open mailto:", 0), 0u) << platform.log[0];
  EXPECT_NE(platform.log[0].find("Deck"), std::string::npos);
  EXPECT_EQ(platform.log[0].find("Notes"), std::string::npos);

  for (std::string client : {"Gmail", "gmail"}) {
    // Yields {"mail_client":"Gmail"}, then the same in lower case: the client's name is matched in
    // either spelling.
    config(R"({"mail_client":")" + client + R"("})");
    platform.log.clear();
    desktop.openMailDraft(md);
    ASSERT_EQ(platform.log.size(), 1u);
    EXPECT_EQ(platform.log[0].rfind("open https://mail.google.com/", 0), 0u) << platform.log[0];
  }

  platform.log.clear();
  // An empty draft, and an e-mail section that lacks its Subject line.
  for (const std::string& without : {std::string(), std::string("# Reply\n\n## Email\n\nHi Ana")})
    EXPECT_EQ(desktop.openMailDraft(without),
              "No e-mail draft opened: the draft has no e-mail section with a subject.");
  EXPECT_EQ(platform.log, Log{});
  platform.opens = false;
  // The loop left Gmail as the client, so the link that failed is https:, not mailto:.
  EXPECT_EQ(desktop.openMailDraft(md), "Not opened: no application here opens https: links.");
}

}  // namespace
}  // namespace tidewell
