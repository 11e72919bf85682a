#include <gtest/gtest.h>

#include "actions/mail_draft_text.h"
#include "common/text.h"

namespace tidewell {
namespace {

using MailDraftText::Draft;

TEST(MailDraftExtract, FindsSubjectAndBodyOfTheEmailSection) {
  auto draft = MailDraftText::extract(
      "# Reply\r\nintro\r\n  ## EMAIL \r\n\r\n \t\r\nSUBJECT:  Invoice March \r\n\r\nHi Anna,\r\n"
      "### Details\r\nthe rest\r\n ## indented stays\r\n\r\n## Notes\r\nnot mail\r\n");
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->subject, "Invoice March");
  EXPECT_EQ(draft->body, "Hi Anna,\n### Details\nthe rest\n ## indented stays");
}

TEST(MailDraftExtract, GivesNothingWithoutAUsableSubject) {
  for (const char* text : {"no section at all", "## Email\n\n", "## Email\nHello there\n",
                           "## Email\nSubject:   \nbody", "## Emails\nSubject: x"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(MailDraftText::extract(text));
  }
  EXPECT_EQ(MailDraftText::extract("## email\nsubject:x"), (Draft{"x", ""}));
}

TEST(MailDraftUrl, ShortDraftIsEncodedWhole) {
  auto link = MailDraftText::url({"Café & co", "Grüße, 東京\nline 2~"}, false);
  ASSERT_TRUE(link);
  EXPECT_FALSE(link->truncated);
  EXPECT_EQ(link->url, "mailto:?subject=Café%20%26%20co&body=Grüße%2C%20東京%0Aline%202~");
  auto gmail = MailDraftText::url({"Hi", "b"}, true);
  ASSERT_TRUE(gmail);
  EXPECT_EQ(gmail->url, "https://mail.google.com/mail/?view=cm&fs=1&su=Hi&body=b");
}

TEST(MailDraftUrl, LongSubjectsAreCutByCharactersThenByEncodedLength) {
  auto link = MailDraftText::url({std::string(500, 's'), ""}, false);
  EXPECT_EQ(link->url, "mailto:?subject=" + std::string(300, 's') + "&body=");
  // Each "!" encodes to three characters: 133 of them fit in 400.
  auto marks = MailDraftText::url({std::string(300, '!'), ""}, false);
  std::string expected;
  for (int i = 0; i < 133; ++i) expected += "%21";
  EXPECT_EQ(marks->url, "mailto:?subject=" + expected + "&body=");
}

TEST(MailDraftUrl, ALongBodyIsCutToTheCapWithTheNote) {
  std::string body;
  for (int i = 0; i < 300; ++i) body += "abcdefghi ";
  Draft draft{"Report", body};
  auto gmail = MailDraftText::url(draft, true);
  ASSERT_TRUE(gmail);
  EXPECT_TRUE(gmail->truncated);
  EXPECT_LE(Text::count(gmail->url), 2000u);
  EXPECT_GT(Text::count(gmail->url), 1990u);
  std::string note =
      "%0A%0A%5BText%20cut%3A%20it%20was%20too%20long%20for%20a%20draft%20link."
      "%20The%20full%20text%20is%20in%20Tidewell%2C%20use%20Copy.%5D";
  ASSERT_TRUE(gmail->url.ends_with(note));
  auto kept = gmail->url.substr(0, gmail->url.size() - note.size());
  EXPECT_FALSE(kept.ends_with("%20"));

  auto mail = MailDraftText::url(draft, false);
  EXPECT_FALSE(mail->truncated);
  EXPECT_TRUE(mail->url.ends_with("abcdefghi%20"));
}

TEST(MailDraftUrl, ACapBelowTheNoteLeavesTheNoteAlone) {
  auto link = MailDraftText::url({"S", "some body text"}, false, 10);
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->truncated);
  EXPECT_TRUE(link->url.starts_with("mailto:?subject=S&body=%0A%0A%5BText%20cut"));
}

}  // namespace
}  // namespace tidewell
