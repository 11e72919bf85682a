#include "privacy/privacy.h"

#include <unordered_set>

#include "common/regex.h"
#include "common/text.h"

namespace tidewell::Privacy {
namespace {

const char* const kSecretReason = "password manager / banking";
const char* const kMessagingReason = "personal messaging";
const char* const kLocalReason = "local prototype, sample content";

// Password managers and password prompts, by lower-cased application name.
const std::unordered_set<std::string>& secretApps() {
  static const std::unordered_set<std::string> apps = {
      "1password", "1password 7", "bitwarden", "dashlane", "lastpass", "keychain access",
      "passwords", "securityagent", "keeper", "enpass", "proton pass",
      // Linux password managers, keyrings and password prompts.
      "keepassxc", "org.keepassxc.keepassxc", "keepassx", "keepass", "keepass2", "seahorse",
      "org.gnome.seahorse.application", "passwords and keys", "gnome keyring", "kwalletmanager",
      "kwalletmanager5", "secrets", "org.gnome.world.secrets", "password safe",
      "gnome-passwordsafe", "bitwarden desktop", "com.bitwarden.desktop", "proton-pass",
      "gcr-prompter", "pinentry", "pinentry-gnome3", "pinentry-gtk-2", "pinentry-qt",
      "polkit-gnome-authentication-agent-1", "polkit-kde-authentication-agent-1", "ksshaskpass",
      "ssh-askpass"};
  return apps;
}

// Personal messaging, by lower-cased application name.
const std::unordered_set<std::string>& messagingApps() {
  static const std::unordered_set<std::string> apps = {
      "whatsapp", "messages", "signal", "telegram", "messenger", "facetime", "instagram", "wechat",
      "line", "viber",
      // Linux names and clients of the same services.
      "signal-desktop", "signal desktop", "org.signal.signal", "telegram desktop",
      "telegram-desktop", "telegramdesktop", "org.telegram.desktop", "whatsapp for linux",
      "whatsapp-for-linux", "zapzap", "whatsie", "caprine", "com.viber.viber"};
  return apps;
}

const Regex& secretPattern() {
  static const Regex re(
      "1password|bitwarden|lastpass|password|mot de passe|passcode|\\bbank|banque|boursorama|"
      "revolut|qonto|n26|paypal|lydia|wise\\.com|credit agricole|crédit agricole|"
      "societe generale|société générale|bnp ?paribas|\\blcl\\b|caisse d.epargne|"
      "la banque postale|hello ?bank|fortuneo|ing direct|impots\\.gouv|ameli\\.fr",
      Regex::kCaseInsensitive);
  return re;
}

const Regex& messagingPattern() {
  static const Regex re("whatsapp|messenger\\.com|web\\.telegram|imessage",
                        Regex::kCaseInsensitive);
  return re;
}

bool isLoopback(std::string_view url) {
  for (std::string_view host : {"localhost", "127.0.0.1"}) {
    if (url.starts_with(host)) return true;
    if (url.find("://" + std::string(host)) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

Verdict classify(std::string_view app, std::string_view window, std::string_view url) {
  const std::string name = Text::lower(app);
  const std::string place = std::string(window) + " " + std::string(url) + " " + std::string(app);
  if (secretApps().contains(name) || secretPattern().contains(place)) {
    return Verdict::secret(kSecretReason);
  }
  if (messagingApps().contains(name) || messagingPattern().contains(place)) {
    return Verdict::titleOnly(kMessagingReason);
  }
  if (isLoopback(url)) return Verdict::titleOnly(kLocalReason);
  return Verdict::open();
}

}  // namespace tidewell::Privacy
