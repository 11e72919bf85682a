#include <gtest/gtest.h>

#include <sstream>

#include "common/secrets.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

// Invented credentials with the shape of real ones.
std::string body(size_t n, std::string_view alphabet = "EXAMPLEexample0123456789") {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += alphabet[i % alphabet.size()];
  return out;
}

struct SecretCase {
  const char* what;
  std::string input;
  std::string expected;  // empty: unchanged
  int count;
};

void PrintTo(const SecretCase& c, std::ostream* os) { *os << c.what; }

class SecretRules : public testing::TestWithParam<SecretCase> {};

TEST_P(SecretRules, MaskTheSecretPartAndCountIt) {
  const SecretCase& c = GetParam();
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
        SecretCase{"anthropic key", "export KEY=sk-ant-api03-" + body(40) + " done",
                   "export KEY=sk-ant-[hidden] done", 1},
        SecretCase{"anthropic key as consoles abbreviate it", "key sk-ant-api03-AbC…xY9z in use",
                   "key sk-ant-[hidden] in use", 1},
        SecretCase{"anthropic look-alike word", "see sk-ant-docs for details", "", 0},
        SecretCase{"model-vendor key", "OPENAI=sk-" + body(48), "OPENAI=sk-[hidden]", 1},
        SecretCase{"model-vendor look-alike without digits or capitals",
                   "sk-" + body(40, "abcdefghijklmnopqrstuvwxyz"), "", 0},
        SecretCase{"project key", "sk-proj-" + body(40, "EXAMPLE_example-0123"), "sk-[hidden]", 1},
        SecretCase{"service-account key", "sk-svcacct-" + body(30), "sk-[hidden]", 1},
        SecretCase{"loose form", "use sk-EXAMPLE_example-0123456789 now", "use sk-[hidden] now", 1},
        SecretCase{"loose form inside a word is not a key", "task-manager-for-the-Whole-Team-2024",
                   "", 0},
        SecretCase{"openrouter key", "sk-or-v1-" + kHex64, "sk-or-v1-[hidden]", 1},
        SecretCase{"hexadecimal key", "sk-" + body(48, "0123456789abcdef"), "sk-[hidden]", 1},
        SecretCase{"hexadecimal look-alike of digits only", "sk-" + std::string(40, '0'), "", 0},
        SecretCase{"github token", "ghp_" + body(36), "ghp_[hidden]", 1},
        SecretCase{"github oauth token", "GITHUB=gho_" + body(36), "GITHUB=gho_[hidden]", 1},
        SecretCase{"github fine-grained token", "github_pat_11EXAMPLE0_" + body(50),
                   "github_pat_[hidden]", 1},
        SecretCase{"slack bot token", "xoxb-0000000000-EXAMPLEexample", "xoxb-[hidden]", 1},
        SecretCase{"slack look-alike", "xoxo-hugs from Lyon", "", 0},
        SecretCase{"slack app-level token", "xapp-1-A0000EXAMPLE-0000-example", "xapp-[hidden]", 1},
        SecretCase{
            "slack webhook",
            "POST https://hooks.slack.com/services/T00000000/B00000000/XXXXXXXXXXXXXXXXXXXXXXXX",
            "POST https://hooks.slack.com/services/T00000000/B00000000/[hidden]", 1},
        SecretCase{"gitlab token", "glpat-" + body(20), "glpat-[hidden]", 1},
        SecretCase{"vault service token in a terminal title",
                   "zsh: vault login hvs.CAES" + body(90, "EXAMPLEexample_0123-") + " — 80x24",
                   "zsh: vault login hvs.[hidden] — 80x24", 1},
        SecretCase{"vault batch token", "VAULT_TOKEN hvb.AAAAAQ" + body(140),
                   "VAULT_TOKEN hvb.[hidden]", 1},
        SecretCase{"vault look-alike host", "see hvs.example.com and hvs.internal-docs", "", 0},
        SecretCase{"google oauth token", "ya29." + body(40, "EXAMPLE-example_0123"),
                   "ya29.[hidden]", 1},
        SecretCase{"aws key identifier", "aws_id AKIAIOSFODNN7EXAMPLE", "aws_id AKIA[hidden]", 1},
        SecretCase{"aws prefix in lower case", "aws_id akiaiosfodnn7example", "", 0},
        SecretCase{"aws prefix after a capital", "XAKIAIOSFODNN7EXAMPLE", "", 0},
        SecretCase{"json web token",
                   "jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJFWEFNUExFIn0.EXAMPLEsignature0",
                   "jwt eyJ[hidden]", 1},
        SecretCase{"google api key", "AIza" + body(35), "AIza[hidden]", 1},
        SecretCase{"stripe key", "rk_test_" + body(24), "rk_test_[hidden]", 1},
        SecretCase{"npm token", "npm_" + body(36), "npm_[hidden]", 1},
        SecretCase{"hugging face token", "hf_" + body(34), "hf_[hidden]", 1},
        SecretCase{"sendgrid key", "SG." + body(22) + "." + body(43), "SG.[hidden]", 1},
        SecretCase{"pem private key",
                   "-----BEGIN RSA PRIVATE KEY-----" + kPemBody + "-----END RSA PRIVATE KEY-----",
                   "-----BEGIN RSA PRIVATE KEY-----[hidden]-----END RSA PRIVATE KEY-----", 1},
        SecretCase{
            "pgp private key block",
            "-----BEGIN PGP PRIVATE KEY BLOCK-----" + kPemBody +
                "-----END PGP PRIVATE KEY BLOCK-----",
            "-----BEGIN PGP PRIVATE KEY BLOCK-----[hidden]-----END PGP PRIVATE KEY BLOCK-----", 1},
        SecretCase{"public key block",
                   "-----BEGIN PUBLIC KEY-----" + kPemBody + "-----END PUBLIC KEY-----", "", 0}));

INSTANTIATE_TEST_SUITE_P(
    HeadersAndAssignments, SecretRules,
    testing::Values(
        SecretCase{"authorization header counted once",
                   "Authorization: Bearer EXAMPLEexample0123456789",
                   "Authorization: Bearer [hidden]", 1},
        SecretCase{"header name in capitals", "AUTHORIZATION: BEARER EXAMPLEexample0123456789",
                   "AUTHORIZATION: BEARER [hidden]", 1},
        SecretCase{"bearer with a short value", "the bearer abc", "", 0},
        SecretCase{"bearer credential", "curl -H 'x: bearer EXAMPLEexample0123456789'",
                   "curl -H 'x: bearer [hidden]'", 1},
        SecretCase{"bearer followed by a long word", "Bearer tokenauthentication", "", 0},
        SecretCase{"basic credential", "Basic dXNlcjpFWEFNUExFcGFzc3dvcmQ=", "Basic [hidden]", 1},
        SecretCase{"basic followed by words", "basic understanding of everything", "", 0},
        SecretCase{"password in a url", "postgres://admin:EXAMPLEpass99@db.example.com:5432/app",
                   "postgres://admin:[hidden]@db.example.com:5432/app", 1},
        SecretCase{"url already masked", "postgres://admin:[hidden]@db.example.com/app", "", 0},
        SecretCase{"api key assignment", "api_key = EXAMPLEexample0123456789", "api_key = [hidden]",
                   1},
        SecretCase{"json token field", R"({"access_token": "EXAMPLEexample0123456789"})",
                   R"({"access_token": "[hidden]"})", 1},
        SecretCase{"long hexadecimal secret", "client_secret=" + kHex64, "client_secret=[hidden]",
                   1},
        SecretCase{"assigned file name", "key: Quarterly_Report_2024_v3.xlsx", "", 0},
        SecretCase{"assigned dated value", "token=build_2024_03_15_EXAMPLE", "", 0},
        SecretCase{"assigned version number", "release token: v1.14.2", "", 0},
        SecretCase{"assigned dotted words", "credentials: org.example.service.account", "", 0},
        SecretCase{"assigned path", "secret: /home/EXAMPLE/keys/id_0123456789", "", 0},
        SecretCase{"monkey is not a key", "monkey: EXAMPLEexample0123456789", "", 0},
        SecretCase{"turkey is not a key", "turkey = EXAMPLEexample0123456789", "", 0},
        SecretCase{"password assignment", "password: EXAMPLE-pw-42!", "password: [hidden]", 1},
        SecretCase{"french password", "mot de passe : Soleil2024!", "mot de passe : [hidden]", 1},
        SecretCase{"french abbreviation", "mdp=Chat_noir9", "mdp=[hidden]", 1},
        SecretCase{"password shown as dots", "password: ••••••••", "", 0},
        SecretCase{"password shown as asterisks", "Password = ********", "", 0},
        SecretCase{"password of letters only", "password: sunshine", "", 0},
        SecretCase{"password that is a path", "password=/etc/secret/pw1", "", 0},
        SecretCase{"two different credentials",
                   "api_key=EXAMPLEexample0123456789 and password: Tr0ub4dor&3",
                   "api_key=[hidden] and password: [hidden]", 2},
        SecretCase{"seven bytes", "pwd=a1!", "", 0},
        SecretCase{"caseless rules see letters written as their fold",
                   "ſecret=EXAMPLEexample0123456789 token: x", "ſecret=[hidden] token: x", 1},
        SecretCase{"long s standing for s with no other trigger", "ſecret=EXAMPLEexample0123456789",
                   "ſecret=[hidden]", 1},
        SecretCase{"kelvin sign standing for k", "api_\u212AEY=EXAMPLEexample0123456789",
                   "api_\u212AEY=[hidden]", 1},
        SecretCase{"no trigger at all", "Meeting notes for the quarterly review", "", 0}));

const std::string kHex40 = body(40, "0123456789abcdef");

INSTANTIATE_TEST_SUITE_P(
    CommandLinesAndSpokenValues, SecretRules,
    testing::Values(
        SecretCase{"mysql password glued to -p", "mysql -h db -u root -pZq9xK2mWv shop",
                   "mysql -h db -u root -p[hidden] shop", 1},
        SecretCase{"mysqldump password in quotes", "mysqldump -u backup -p'S3cret pass' shop",
                   "mysqldump -u backup -p[hidden] shop", 1},
        SecretCase{"mariadb password", "mariadb -uroot -phunter2", "mariadb -uroot -p[hidden]", 1},
        SecretCase{"mysql asking for the password", "mysql -u root -p shop", "", 0},
        SecretCase{"mysql password from a variable", "mysql -u root -p\"$DB_PASS\" shop", "", 0},
        SecretCase{"-p of the next command", "mysql -e 'SELECT 1' && ls -pla", "", 0},
        SecretCase{"-P of a port", "mysql -h db -P3306 -u root", "", 0},
        SecretCase{"hexadecimal deploy token", "deploy token " + kHex40 + " expires",
                   "deploy token [hidden] expires", 1},
        SecretCase{"french token in capitals", "jeton " + body(32, "0123456789ABCDEF"),
                   "jeton [hidden]", 1},
        SecretCase{"base64 client secret", "client secret " + body(43) + "=",
                   "client secret [hidden]", 1},
        SecretCase{"token followed by a word", "the refresh token expires in an hour", "", 0},
        SecretCase{"token followed by a long word", "token abcdefghijklmnopqrstuvwxyzabcdefgh", "",
                   0},
        SecretCase{"token at the end of a line, a hash on the next", "Refresh the token\n" + kHex40,
                   "", 0},
        SecretCase{"hexadecimal after key", "gpg: key " + kHex40 + " imported", "", 0},
        SecretCase{"hexadecimal after commit", "commit " + kHex40, "", 0},
        SecretCase{"spoken password", "the wifi password is Tr0ub4dor&3horse, ok?",
                   "the wifi password is [hidden], ok?", 1},
        SecretCase{"spoken password after a colon", "Password is: Tr0ub4dor&3.",
                   "Password is: [hidden].", 1},
        SecretCase{"french spoken password", "le mot de passe est Soleil2024!",
                   "le mot de passe est [hidden]", 1},
        SecretCase{"password is a word", "the password is incorrect", "", 0},
        SecretCase{"password is a short number", "the password is 12 characters", "", 0}));

// Spoken or chatted credentials take the forms of a sentence: the noun (any of the
// password words), a possessive 's, what it is for, the verb, in English or French.
INSTANTIATE_TEST_SUITE_P(
    SpokenForms, SecretRules,
    testing::Values(
        SecretCase{"possessive", "my password's Tr0ub4dor&3 ok", "my password's [hidden] ok", 1},
        SecretCase{"possessive with a curly apostrophe", "My password’s Tr0ub4dor&3.",
                   "My password’s [hidden].", 1},
        SecretCase{"what it is for", "the password for the vault is Tr0ub4dor&3",
                   "the password for the vault is [hidden]", 1},
        SecretCase{"what it is for, in more words",
                   "ok so the password to my account on example.com was Soleil2024! right",
                   "ok so the password to my account on example.com was [hidden] right", 1},
        SecretCase{"someone's account", "the password for Bob's laptop is Tr0ub4dor&3",
                   "the password for Bob's laptop is [hidden]", 1},
        SecretCase{"what it is for, in five words",
                   "the password for my bank account at chase is Tr0ub4dor&3",
                   "the password for my bank account at chase is [hidden]", 1},
        SecretCase{"what it is for, in as many words as the sentence has",
                   "so the password to the shared account of the whole team at the office in "
                   "Lyon was Soleil2024! ok",
                   "so the password to the shared account of the whole team at the office in "
                   "Lyon was [hidden] ok",
                   1},
        SecretCase{"french, in many words",
                   "le mot de passe du compte partagé de toute l'équipe du bureau est Chat_noir9",
                   "le mot de passe du compte partagé de toute l'équipe du bureau est [hidden]", 1},
        SecretCase{"french c'est", "le mot de passe c'est Soleil2024!",
                   "le mot de passe c'est [hidden]", 1},
        SecretCase{"french c'est after a comma", "Le mot de passe du wifi, c’est Soleil2024.",
                   "Le mot de passe du wifi, c’est [hidden].", 1},
        SecretCase{"french what it is for", "le mot de passe de l'ordinateur est Chat_noir9",
                   "le mot de passe de l'ordinateur est [hidden]", 1},
        SecretCase{"french d'", "le mot de passe d'accès était Soleil2024!",
                   "le mot de passe d'accès était [hidden]", 1},
        SecretCase{"french abbreviation", "mon mdp c'est Chat_noir9", "mon mdp c'est [hidden]", 1},
        SecretCase{"passphrase", "the passphrase is correct-horse-9-battery",
                   "the passphrase is [hidden]", 1},
        SecretCase{"short noun", "my pwd is Zq9xK2mWv", "my pwd is [hidden]", 1},
        SecretCase{"for an account, a word", "the password for this account is incorrect", "", 0},
        SecretCase{"for an account, a short number", "the password for the admin is 12 characters",
                   "", 0},
        SecretCase{"possessive and a word", "your password's strength: weak, 3 of 5", "", 0},
        SecretCase{"possessive and a length", "the password's 8 characters long", "", 0},
        SecretCase{"changed on a date", "the password for user2 was changed on 2024-03-15", "", 0},
        SecretCase{"french question", "le mot de passe c'est quoi déjà ?", "", 0},
        SecretCase{"the working folder", "pwd is /home/me/src/tidewell", "", 0},
        SecretCase{"no verb", "Your password for GitHub expires in 3 days", "", 0},
        SecretCase{"the verb of the next sentence",
                   "I reset the password for my account. The server is db-01.example.com", "", 0},
        SecretCase{"the verb of the next line", "the password for the vault\nversion is 1.14.2", "",
                   0}));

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

TEST(Secrets, MaskedTextScansClean) {
  for (const std::string& text :
       {"-----BEGIN RSA PRIVATE KEY-----" + kPemBody + "-----END RSA PRIVATE KEY-----",
        "-----BEGIN OPENSSH PRIVATE KEY-----" + kPemBody,
        std::string("ſecret=EXAMPLEexample0123456789"),
        std::string("api_key=EXAMPLEexample0123456789 and password: Tr0ub4dor&3")}) {
    Secrets::Result once = Secrets::scan(text);
    EXPECT_GT(once.count, 0) << text;
    Secrets::Result again = Secrets::scan(once.text);
    EXPECT_EQ(again.count, 0) << once.text;
    EXPECT_EQ(again.text, once.text);
  }
}

// Several kilobytes of ordinary prose in English and French, terminal sessions (git,
// mysql, gpg, ssh, docker), C++, CSS and JSON, with commit hashes, digests, key
// fingerprints, UUIDs and colours where they usually stand: none is a credential.
TEST(Secrets, OrdinaryTextKeepsItsHashesAndWords) {
  const std::string corpus =
      testkit::readFile(std::string(TIDEWELL_TEST_DIR) + "/fixtures/ordinary-text.txt");
  ASSERT_GT(corpus.size(), 4000u);
  const Secrets::Result whole = Secrets::scan(corpus);
  EXPECT_EQ(whole.count, 0);
  std::istringstream lines(corpus);
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(Secrets::scan(line).text, line);
}

TEST(Secrets, KeepsTextAroundNonAsciiUnchanged) {
  std::string text = "Café ☕ — token=EXAMPLEexample0123456789 — fin";
  EXPECT_EQ(Secrets::scan(text).text, "Café ☕ — token=[hidden] — fin");
}

}  // namespace
}  // namespace tidewell
