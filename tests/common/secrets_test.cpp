#include <gtest/gtest.h>

#include "common/secrets.h"

namespace tidewell {
namespace {

// Invented credentials with the shape of real ones.
std::string body(size_t n, std::string_view alphabet = "EXAMPLEexample0123456789") {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += alphabet[i % alphabet.size()];
  return out;
}

struct Case {
  const char* what;
  std::string input;
  std::string expected;  // empty: unchanged
  int count;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class SecretRules : public testing::TestWithParam<Case> {};

TEST_P(SecretRules, MaskTheSecretPartAndCountIt) {
  const Case& c = GetParam();
  Secrets::Result r = Secrets::scan(c.input);
  EXPECT_EQ(r.text, c.expected.empty() ? c.input : c.expected);
  EXPECT_EQ(r.count, c.count);
  EXPECT_EQ(Secrets::contains(c.input), c.count > 0);
  EXPECT_EQ(Secrets::mask(c.input), r.text);
}

const std::string kHex64 = body(64, "0123456789abcdef");
const std::string kPemBody = "\nMIIEpAIBAAKCAQEAEXAMPLEexampleEXAMPLEexample\n" + body(64) + "\n";

INSTANTIATE_TEST_SUITE_P(
    VendorKeys, SecretRules,
    testing::Values(
        Case{"anthropic key", "export KEY=sk-ant-api03-" + body(40) + " done",
             "export KEY=sk-ant-[hidden] done", 1},
        Case{"anthropic key as consoles abbreviate it", "key sk-ant-api03-AbC…xY9z in use",
             "key sk-ant-[hidden] in use", 1},
        Case{"anthropic look-alike word", "see sk-ant-docs for details", "", 0},
        Case{"model-vendor key", "OPENAI=sk-" + body(48), "OPENAI=sk-[hidden]", 1},
        Case{"model-vendor look-alike without digits or capitals",
             "sk-" + body(40, "abcdefghijklmnopqrstuvwxyz"), "", 0},
        Case{"project key", "sk-proj-" + body(40, "EXAMPLE_example-0123"), "sk-[hidden]", 1},
        Case{"service-account key", "sk-svcacct-" + body(30), "sk-[hidden]", 1},
        Case{"loose form", "use sk-EXAMPLE_example-0123456789 now", "use sk-[hidden] now", 1},
        Case{"loose form inside a word is not a key", "task-manager-for-the-Whole-Team-2024", "",
             0},
        Case{"openrouter key", "sk-or-v1-" + kHex64, "sk-or-v1-[hidden]", 1},
        Case{"hexadecimal key", "sk-" + body(48, "0123456789abcdef"), "sk-[hidden]", 1},
        Case{"hexadecimal look-alike of digits only", "sk-" + std::string(40, '0'), "", 0},
        Case{"github token", "ghp_" + body(36), "ghp_[hidden]", 1},
        Case{"github oauth token", "GITHUB=gho_" + body(36), "GITHUB=gho_[hidden]", 1},
        Case{"github fine-grained token", "github_pat_11EXAMPLE0_" + body(50),
             "github_pat_[hidden]", 1},
        Case{"slack bot token", "xoxb-0000000000-EXAMPLEexample", "xoxb-[hidden]", 1},
        Case{"slack look-alike", "xoxo-hugs from Lyon", "", 0},
        Case{"slack app-level token", "xapp-1-A0000EXAMPLE-0000-example", "xapp-[hidden]", 1},
        Case{"slack webhook",
             "POST https://hooks.slack.com/services/T00000000/B00000000/XXXXXXXXXXXXXXXXXXXXXXXX",
             "POST https://hooks.slack.com/services/T00000000/B00000000/[hidden]", 1},
        Case{"gitlab token", "glpat-" + body(20), "glpat-[hidden]", 1},
        Case{"google oauth token", "ya29." + body(40, "EXAMPLE-example_0123"), "ya29.[hidden]", 1},
        Case{"aws key identifier", "aws_id AKIAIOSFODNN7EXAMPLE", "aws_id AKIA[hidden]", 1},
        Case{"aws prefix in lower case", "aws_id akiaiosfodnn7example", "", 0},
        Case{"aws prefix after a capital", "XAKIAIOSFODNN7EXAMPLE", "", 0},
        Case{"json web token", "jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJFWEFNUExFIn0.EXAMPLEsignature0",
             "jwt eyJ[hidden]", 1},
        Case{"google api key", "AIza" + body(35), "AIza[hidden]", 1},
        Case{"stripe key", "rk_test_" + body(24), "rk_test_[hidden]", 1},
        Case{"npm token", "npm_" + body(36), "npm_[hidden]", 1},
        Case{"hugging face token", "hf_" + body(34), "hf_[hidden]", 1},
        Case{"sendgrid key", "SG." + body(22) + "." + body(43), "SG.[hidden]", 1},
        Case{"pem private key",
             "-----BEGIN RSA PRIVATE KEY-----" + kPemBody + "-----END RSA PRIVATE KEY-----",
             "-----BEGIN RSA PRIVATE KEY-----[hidden]-----END RSA PRIVATE KEY-----", 1},
        Case{"pgp private key block",
             "-----BEGIN PGP PRIVATE KEY BLOCK-----" + kPemBody +
                 "-----END PGP PRIVATE KEY BLOCK-----",
             "-----BEGIN PGP PRIVATE KEY BLOCK-----[hidden]-----END PGP PRIVATE KEY BLOCK-----", 1},
        Case{"public key block",
             "-----BEGIN PUBLIC KEY-----" + kPemBody + "-----END PUBLIC KEY-----", "", 0}));

INSTANTIATE_TEST_SUITE_P(
    HeadersAndAssignments, SecretRules,
    testing::Values(
        Case{"authorization header counted once", "Authorization: Bearer EXAMPLEexample0123456789",
             "Authorization: Bearer [hidden]", 1},
        Case{"header name in capitals", "AUTHORIZATION: BEARER EXAMPLEexample0123456789",
             "AUTHORIZATION: BEARER [hidden]", 1},
        Case{"bearer with a short value", "the bearer abc", "", 0},
        Case{"bearer credential", "curl -H 'x: bearer EXAMPLEexample0123456789'",
             "curl -H 'x: bearer [hidden]'", 1},
        Case{"bearer followed by a long word", "Bearer tokenauthentication", "", 0},
        Case{"basic credential", "Basic dXNlcjpFWEFNUExFcGFzc3dvcmQ=", "Basic [hidden]", 1},
        Case{"basic followed by words", "basic understanding of everything", "", 0},
        Case{"password in a url", "postgres://admin:EXAMPLEpass99@db.example.com:5432/app",
             "postgres://admin:[hidden]@db.example.com:5432/app", 1},
        Case{"url already masked", "postgres://admin:[hidden]@db.example.com/app", "", 0},
        Case{"api key assignment", "api_key = EXAMPLEexample0123456789", "api_key = [hidden]", 1},
        Case{"json token field", R"({"access_token": "EXAMPLEexample0123456789"})",
             R"({"access_token": "[hidden]"})", 1},
        Case{"long hexadecimal secret", "client_secret=" + kHex64, "client_secret=[hidden]", 1},
        Case{"assigned file name", "key: Quarterly_Report_2024_v3.xlsx", "", 0},
        Case{"assigned dated value", "token=build_2024_03_15_EXAMPLE", "", 0},
        Case{"assigned version number", "release token: v1.14.2", "", 0},
        Case{"assigned dotted words", "credentials: org.example.service.account", "", 0},
        Case{"assigned path", "secret: /home/EXAMPLE/keys/id_0123456789", "", 0},
        Case{"monkey is not a key", "monkey: EXAMPLEexample0123456789", "", 0},
        Case{"turkey is not a key", "turkey = EXAMPLEexample0123456789", "", 0},
        Case{"password assignment", "password: EXAMPLE-pw-42!", "password: [hidden]", 1},
        Case{"french password", "mot de passe : Soleil2024!", "mot de passe : [hidden]", 1},
        Case{"french abbreviation", "mdp=Chat_noir9", "mdp=[hidden]", 1},
        Case{"password shown as dots", "password: ••••••••", "", 0},
        Case{"password shown as asterisks", "Password = ********", "", 0},
        Case{"password of letters only", "password: sunshine", "", 0},
        Case{"password that is a path", "password=/etc/secret/pw1", "", 0},
        Case{"two different credentials",
             "api_key=EXAMPLEexample0123456789 and password: Tr0ub4dor&3",
             "api_key=[hidden] and password: [hidden]", 2},
        Case{"seven bytes", "pwd=a1!", "", 0},
        Case{"caseless rules see letters written as their fold",
             "ſecret=EXAMPLEexample0123456789 token: x", "ſecret=[hidden] token: x", 1},
        Case{"no trigger at all", "Meeting notes for the quarterly review", "", 0}));

TEST(Secrets, TriggerNeedsAnAssignmentCloseBy) {
  // "key" far from any ":" or "=" does not start an assignment, even with a value.
  std::string far = "key" + std::string(41, ' ') + "= EXAMPLEexample0123456789";
  EXPECT_EQ(Secrets::scan(far).count, 0);
  std::string near = "key" + std::string(20, ' ') + "= EXAMPLEexample0123456789";
  EXPECT_EQ(Secrets::scan(near).text, "key" + std::string(20, ' ') + "= [hidden]");
}

TEST(Secrets, PlaceholderIsNeverCountedTwice) {
  std::string once = Secrets::mask("Authorization: Bearer EXAMPLEexample0123456789");
  Secrets::Result again = Secrets::scan(once);
  EXPECT_EQ(again.count, 0);
  EXPECT_EQ(again.text, once);
  EXPECT_EQ(Secrets::scan("password: [hidden]").count, 0);
  EXPECT_EQ(Secrets::scan("password: [hidden]99").count, 0);
}

TEST(Secrets, KeepsTextAroundNonAsciiUnchanged) {
  std::string text = "Café ☕ — token=EXAMPLEexample0123456789 — fin";
  EXPECT_EQ(Secrets::scan(text).text, "Café ☕ — token=[hidden] — fin");
}

}  // namespace
}  // namespace tidewell
