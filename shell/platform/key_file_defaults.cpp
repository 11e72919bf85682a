#include "shell/platform/key_file_defaults.h"

#include <glib.h>

#include <memory>
#include <utility>

#include "common/bounds.h"
#include "common/files.h"
#include "day/paths.h"
#include "shell/shell_log.h"

namespace tidewell {
namespace {

constexpr const char* kGroup = "defaults";

struct KeyFileFree {
  void operator()(GKeyFile* k) const { g_key_file_free(k); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

// The file's keys; none when it is missing, not a regular file (read without waiting
// on a pipe), too large or does not parse. Read at every lookup, a file too large is
// named in the log once (`said`), not at each.
KeyFile load(const std::filesystem::path& file, bool& said) {
  KeyFile k(g_key_file_new());
  const auto damaged = [&said](const std::string& why) {
    if (!std::exchange(said, true)) plog("Tidewell: " + why + ", the choices in it taken as unset");
  };
  if (std::optional<std::string> text = Files::read(file, Bound::kDefaultsBytes, damaged))
    g_key_file_load_from_data(k.get(), text->data(), text->size(), G_KEY_FILE_NONE, nullptr);
  return k;
}

}  // namespace

KeyFileDefaults::KeyFileDefaults(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path KeyFileDefaults::defaultFile() {
  return Paths::preferences() / "defaults.ini";
}

std::optional<std::string> KeyFileDefaults::string(const std::string& key) const {
  KeyFile k = load(file_, damagedSaid_);
  gchar* value = g_key_file_get_string(k.get(), kGroup, key.c_str(), nullptr);
  if (!value) return std::nullopt;
  std::string out = value;
  g_free(value);
  return out;
}

bool KeyFileDefaults::boolean(const std::string& key) const {
  KeyFile k = load(file_, damagedSaid_);
  GError* error = nullptr;
  gboolean value = g_key_file_get_boolean(k.get(), kGroup, key.c_str(), &error);
  if (error) {
    g_error_free(error);
    return false;
  }
  return value;
}

std::optional<std::string> KeyFileDefaults::setString(const std::string& key,
                                                      const std::string& value) {
  return edit([&](GKeyFile* k) { g_key_file_set_string(k, kGroup, key.c_str(), value.c_str()); });
}

std::optional<std::string> KeyFileDefaults::setBool(const std::string& key, bool value) {
  return edit([&](GKeyFile* k) { g_key_file_set_boolean(k, kGroup, key.c_str(), value); });
}

std::optional<std::string> KeyFileDefaults::edit(const std::function<void(GKeyFile*)>& change) {
  KeyFile k = load(file_, damagedSaid_);
  change(k.get());
  gsize size = 0;
  gchar* text = g_key_file_to_data(k.get(), &size, nullptr);
  std::string bytes(text, size);
  g_free(text);
  try {
    Files::ensureDir(file_.parent_path());
    Files::writeAtomic(file_, bytes, 0600);
  } catch (const std::exception& e) {
    return e.what();  // the choice is lost; the shell goes on
  }
  return std::nullopt;
}

}  // namespace tidewell
