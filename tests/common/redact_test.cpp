#include <gtest/gtest.h>

#include "common/json_io.h"
#include "common/redact.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

struct Case {
  const char* input;
  const char* expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.input; }

class RedactPii : public testing::TestWithParam<Case> {};

TEST_P(RedactPii, MasksExactlyAsExpected) {
  EXPECT_EQ(Redact::pii(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    EmailAddresses, RedactPii,
    testing::Values(Case{"write to jean.dup@example.fr today", "write to j***@example.fr today"},
                    Case{"cc: Élodie+work@mail.example.co.uk", "cc: É***@mail.example.co.uk"},
                    Case{"a@b.io and zoe_m@corp-mail.com", "a***@b.io and z***@corp-mail.com"},
                    Case{"user@localhost is no address", "user@localhost is no address"},
                    Case{"@mention only", "@mention only"}));

INSTANTIATE_TEST_SUITE_P(
    PhoneNumbers, RedactPii,
    testing::Values(Case{"Appelle-moi au 06 12 34 56 78 ce soir",
                         "Appelle-moi au ** ** ** ** 78 ce soir"},
                    Case{"tel +33 6 12 34 56 78", "tel +** * ** ** ** 78"},
                    Case{"tél. 0612345678", "tél. ********78"},
                    Case{"call 06.12.34.56.78", "call **.**.**.**.78"},
                    Case{"dial 0033612345678", "dial ***********78"},
                    Case{"US office +1 (415) 555-0100", "US office +* (***) ***-**00"},
                    Case{"desk 415.555.0100", "desk ***.***.**00"},
                    Case{"fixe 01-23-45-67-89", "fixe **-**-**-**-89"},
                    Case{"Order 1234 - 06 12 34 56 78", "Order 1234 - ** ** ** ** 78"},
                    Case{"two in a row +33 6 12 34 56 78 123 456 7890",
                         "two in a row +** * ** ** ** 78 *** *** **90"},
                    Case{"06 12 34 56 78 06 98 76 54 32", "** ** ** ** 78 ** ** ** ** 32"}));

TEST(Redact, UnmaskedInputsComeBackUnchanged) {
  for (const char* text :
       {"ten digits without a zero 1234567890", "order number 123456789",
        "population 1 234 567 890", "budget 12 345 678 € and 1 250 000 000 €",
        "growth 12 345 678 %", "released 2024-03-15 12:30:45", "le 15/03/2024 à 14:30",
        "du 15.03.2024 au 16.03.2024", "year run 2023 12 34 56 78", "ref f8812345678",
        "path /tmp/0612345678", "from 09:30 to 10:45 on 1 2 3 4 5 6 7", "version 1.2.3.4.5.6.7.8.9",
        "Meeting notes without numbers"}) {
    EXPECT_EQ(Redact::pii(text), text);
  }
}

TEST(Redact, SecretsFirstThenAddresses) {
  EXPECT_EQ(Redact::pii("api_key=EXAMPLEexample0123456789 from jean@example.fr"),
            "api_key=[hidden] from j***@example.fr");
  EXPECT_EQ(Redact::secrets("password: Tr0ub4dor&3").text, "password: [hidden]");
  EXPECT_EQ(Redact::pii("password: Tr0ub4dor&3, no digits after"),
            "password: [hidden], no digits after");
}

struct PhoneCase {
  const char* text;
  bool phone;
};

TEST(Redact, IsPhoneFollowsTheNumberRules) {
  const PhoneCase cases[] = {
      {"0612345678", true},         {"1234567890", false},
      {"00336123456", true},        {"+33612345678", true},
      {"06 12 34 56 78", true},     {"2024-03-15 1234", false},
      {"15/03/2024 12", false},     {"2012 34 56 78", false},
      {"12345 6789", false},        {"06 12 34 56 78 90", false},
      {"1 234 567 890", false},     {"12 34 56 78 90", true},
      {"12.34.56.78.90", true},     {"123.456.7890", true},
      {"1234.56.789", false},       {"06123", false},
      {"+1234567890123456", false}, {"٠٦١٢٣٤٥٦٧٨", false},
  };
  for (const PhoneCase& c : cases) EXPECT_EQ(Redact::isPhone(c.text), c.phone) << c.text;
}

TEST(Redact, MaskPhoneKeepsTheLastTwoNumberCharacters) {
  EXPECT_EQ(Redact::maskPhone("+33 6 12 34 56 78"), "+** * ** ** ** 78");
  EXPECT_EQ(Redact::maskPhone("٠٦١٢٣٤٥٦٧٨"), "********٧٨");
  EXPECT_EQ(Redact::maskPhone("12"), "12");
  EXPECT_EQ(Redact::maskPhone(""), "");
}

TEST(Redact, MaskCandidateMasksOnlyThePhonePart) {
  EXPECT_EQ(Redact::maskCandidate("1234 - 06 12 34 56 78"), "1234 - ** ** ** ** 78");
  EXPECT_EQ(Redact::maskCandidate("1 234 567 890"), "1 234 567 890");
  EXPECT_EQ(Redact::maskCandidate("06 12 34 56 78 - 07 98 76 54 32"),
            "** ** ** ** 78 - ** ** ** ** 32");
}

// Inputs of every shape phone masking meets (English and French numbers, dates,
// amounts, addresses, digits of other scripts, digit runs, numbers back to back,
// mixtures of all of these) with what masking must make of them, one JSON array a
// line: the input, Redact::pii, Redact::maskCandidate, Redact::isPhone, and the
// text of a fresh PIIMask.
TEST(Redact, MasksEveryInputOfTheTableAsRecorded) {
  const std::vector<Json> rows =
      testkit::jsonLines(std::string(TIDEWELL_TEST_DIR) + "/fixtures/phone-masking.jsonl");
  ASSERT_FALSE(rows.empty());
  for (const Json& row : rows) {
    const std::string input = row[0];
    EXPECT_EQ(Redact::pii(input), row[1].get<std::string>()) << input;
    EXPECT_EQ(Redact::maskCandidate(input), row[2].get<std::string>()) << input;
    EXPECT_EQ(Redact::isPhone(input), row[3].get<bool>()) << input;
  }
}

// Captured text of every kind (prose in two languages, code, terminal sessions, mail
// headers, amounts, a day's timeline, rows of the masking benchmark, credentials beside
// addresses and numbers, digits of other scripts, and masks that bring a credential
// together), one JSON array a line: the input, Redact::pii, and the text and count of
// Secrets::scan, as masking made them before it ran on one conversion of the text.
TEST(Redact, MasksCapturedTextAsRecorded) {
  const std::vector<Json> rows =
      testkit::jsonLines(std::string(TIDEWELL_TEST_DIR) + "/fixtures/masking-recorded.jsonl");
  ASSERT_GT(rows.size(), 200u);
  for (const Json& row : rows) {
    const std::string input = row[0];
    EXPECT_EQ(Redact::pii(input), row[1].get<std::string>()) << input;
    const Secrets::Result scanned = Secrets::scan(input);
    EXPECT_EQ(scanned.text, row[2].get<std::string>()) << input;
    EXPECT_EQ(scanned.count, row[3].get<int>()) << input;
  }
}

TEST(Redact, MasksEveryNumberOfALongRun) {
  std::string run, masked;
  for (int i = 0; i < 4000; ++i) {
    run += "06 12 34 56 78 ";
    masked += "** ** ** ** 78 ";
  }
  EXPECT_TRUE(Redact::pii(run) == masked);  // no dump of 60 kB on failure
}

TEST(Redact, PatternsAreExposedForOwnReplacements) {
  EXPECT_TRUE(Redact::email().contains("x léa.m@exemple.fr y"));
  EXPECT_FALSE(Redact::phone().contains("at 12:30:45"));
  EXPECT_TRUE(Redact::phone().contains("06 12 34 56 78"));
}

}  // namespace
}  // namespace tidewell
