#include "shell/platform/key_file_defaults.h"

#include <glib.h>

#include <cerrno>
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

struct Loaded {
  KeyFile keys;
  std::optional<std::string> damage;  // why the file there holds no choices
};

// The file's keys as one read finds it (`found`); none when it is missing, or when it
// is damaged: not a regular file (read without waiting on a pipe), too large, or not a
// key file.
Loaded load(const std::filesystem::path& file, Files::Version& found) {
  Loaded out{KeyFile(g_key_file_new()), std::nullopt};
  std::string text;
  try {
    text = Files::contents(file, Bound::kDefaultsBytes, found);
  } catch (const FileError& e) {
    if (e.code() != ENOENT && e.code() != ENOTDIR) out.damage = e.what();
    return out;
  }
  GError* error = nullptr;
  if (!g_key_file_load_from_data(out.keys.get(), text.data(), text.size(), G_KEY_FILE_NONE,
                                 &error)) {
    out.damage = file.string() + " is not a key file (" + error->message + ")";
    g_error_free(error);
    out.keys.reset(g_key_file_new());  // nothing of what parsed before the fault
    return out;
  }
  found.taken = true;
  return out;
}

// The file's keys for a lookup; its damage is logged once while it stays the same.
KeyFile read(const std::filesystem::path& file, DamageNote& said) {
  Files::Version found;
  Loaded loaded = load(file, found);
  if (!loaded.damage) {
    said.clear();
  } else if (said.fresh(file, *loaded.damage)) {
    plog("Tidewell: " + *loaded.damage + ", the choices in it taken as unset");
  }
  return std::move(loaded.keys);
}

}  // namespace

KeyFileDefaults::KeyFileDefaults(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path KeyFileDefaults::defaultFile() {
  return Paths::preferences() / "defaults.ini";
}

std::optional<std::string> KeyFileDefaults::string(const std::string& key) const {
  KeyFile k = read(file_, damage_);
  gchar* value = g_key_file_get_string(k.get(), kGroup, key.c_str(), nullptr);
  if (!value) return std::nullopt;
  std::string out = value;
  g_free(value);
  return out;
}

bool KeyFileDefaults::boolean(const std::string& key) const {
  KeyFile k = read(file_, damage_);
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
  try {
    Files::ensureDir(file_.parent_path());
    // On the main thread: the edit never waits for another writer of the file.
    Files::rewrite(
        file_,
        [&](const Files::Turn& turn) {
          Files::Version found;
          Loaded loaded = load(file_, found);
          if (loaded.damage && !setAside(*loaded.damage, found)) return false;
          change(loaded.keys.get());
          gsize size = 0;
          gchar* text = g_key_file_to_data(loaded.keys.get(), &size, nullptr);
          std::string bytes(text, size);
          g_free(text);
          return Files::writeOver(turn, found, bytes, Bound::kDefaultsBytes);
        },
        Files::Wait::none, plogSaid);
  } catch (const std::exception& e) {
    return e.what();  // the choice is lost; the shell goes on
  }
  return std::nullopt;
}

bool KeyFileDefaults::setAside(const std::string& damage, Files::Version& found) {
  damage_.clear();
  try {
    return Files::setAside(file_, found, Files::IfDamaged::keepAside, [&](const std::string& said) {
      plog("Tidewell: " + damage + ", " + said);
    });
  } catch (const FileError& e) {
    plog("Tidewell: " + damage + ", left as it is: " + e.what());
    throw;  // the choice is lost, the file is not
  }
}

}  // namespace tidewell
