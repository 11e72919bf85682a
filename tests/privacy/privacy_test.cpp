/*
 * Checks how an app name, a window title and a URL together lead to a secret, title-only or open
 * verdict, and which spellings the first-name list accepts. The classification table shows both
 * what each rule catches and the near misses it must let through. The two tests are independent of
 * each other.
 */
#include <gtest/gtest.h>

#include "privacy/first_names.h"
#include "privacy/privacy.h"

namespace tidewell {
namespace {

using Privacy::Verdict;

const Verdict kSecret = Verdict::secret("password manager / banking");
// This verdict and the next are both title-only and differ in their reason, so the wording is part
// of what these constants pin down.
const Verdict kMessaging = Verdict::titleOnly("personal messaging");
const Verdict kLocal = Verdict::titleOnly("local prototype, sample content");
const Verdict kOpen = Verdict::open();

struct Case {
  const char* app;
  const char* window;
  const char* url;
  Verdict verdict;
};

TEST(Privacy, ClassifiesEveryKindOfPlace) {
  // Markers differ in how strictly they match. "Bank of Example" is secret but "Databank schema"
  // is open, and "lclx build" is open too, while "Flight AN26X" shows a marker found inside a
  // longer word. A local address counts without a scheme, as in "localhost:5173/", but not when it
  // stands in the title.
  const Case cases[] = {
      // Password managers by name, whatever the window shows.
      {"1Password 7", "Vault", "", kSecret},
      {"Keychain Access", "", "", kSecret},
      {"SecurityAgent", "", "", kSecret},
      {"Proton Pass", "", "", kSecret},
      {"KeePassXC", "Work.kdbx", "", kSecret},
      {"Seahorse", "", "", kSecret},
      {"Bitwarden", "", "", kSecret},
      {"gcr-prompter", "Unlock", "", kSecret},
      {"KeePassXC Helper", "Work", "", kOpen},  // names match whole
      // Password pages, banks and public accounts by title or URL.
      {"Firefox", "Reset your PASSWORD", "", kSecret},
      {"Firefox", "Changer le mot de passe", "", kSecret},
      {"Settings", "Passcode", "", kSecret},
      {"Firefox", "Banking dashboard", "", kSecret},
      {"Firefox", "Bank of Example", "", kSecret},
      {"Firefox", "Databank schema", "", kOpen},
      {"Firefox", "Mes comptes", "https://clients.boursorama.com/", kSecret},
      {"Firefox", "Flight AN26X", "", kSecret},
      {"Firefox", "LCL - Mes comptes", "", kSecret},
      {"Firefox", "lclx build", "", kOpen},
      {"Firefox", "CRÉDIT AGRICOLE", "", kSecret},
      {"Firefox", "Société Générale", "", kSecret},
      {"Firefox", "BNPParibas", "", kSecret},
      {"Firefox", "Caisse d’Epargne", "", kSecret},
      {"Firefox", "Transfer", "https://wise.com/send", kSecret},
      {"Firefox", "Impôts", "https://www.impots.gouv.fr/", kSecret},
      {"Firefox", "Remboursements", "https://assure.ameli.fr/", kSecret},
      {"Firefox", "Pay", "https://www.paypal.com/", kSecret},
      // Personal messaging: by name or by title and URL; secret wins over it.
      {"Messages", "Alice", "", kMessaging},
      {"LINE", "", "", kMessaging},
      {"Signal", "Note to self", "", kMessaging},
      {"Telegram Desktop", "Family", "", kMessaging},
      {"Firefox", "WhatsApp Web", "", kMessaging},
      {"Firefox", "Chat", "https://www.messenger.com/t/1", kMessaging},
      {"Firefox", "Telegram", "https://web.telegram.org/k/", kMessaging},
      {"WhatsApp", "Password reset", "", kSecret},
      // Local prototypes by URL only.
      {"Firefox", "Prototype", "http://localhost:3000/", kLocal},
      {"Firefox", "Prototype", "http://127.0.0.1:8080/app", kLocal},
      {"Firefox", "Prototype", "localhost:5173/", kLocal},
      {"Firefox", "localhost:3000", "https://example.com/", kOpen},
      // Everything else is open.
      {"", "", "", kOpen},
      {"Code", "main.rs — tidewell", "", kOpen},
  };
  for (const Case& c : cases) {
    Verdict v = Privacy::classify(c.app, c.window, c.url);
    // The message prints all three inputs and the verdict received, because many rows share the
    // same app and the row could not be told from the verdict alone.
    EXPECT_EQ(v, c.verdict) << c.app << " | " << c.window << " | " << c.url << " → "
                            << static_cast<int>(v.kind) << " " << v.reason;
  }
}

TEST(FirstNames, HoldsTheFixedVocabulary) {
  const auto& names = FirstNames::all();
  // The exact size makes an accidental loss or addition show up, so a deliberate change to the
  // list has to update this number as well.
  EXPECT_EQ(names.size(), 635u);
  for (const char* name : {"aaron", "claude", "mira", "amelie", "cecile", "eloise", "zoe"}) {
    EXPECT_TRUE(names.contains(name)) << name;
  }
  // Lookup is exact: "amelie" is found above, but "amélie", the capital in "Claude" and the
  // trailing space in "aaron " all miss. A caller must therefore lower the case, strip accents and
  // trim before asking.
  for (const char* word : {"Claude", "amélie", "", "the", "aaron "}) {
    EXPECT_FALSE(names.contains(word)) << word;
  }
}

}  // namespace
}  // namespace tidewell
