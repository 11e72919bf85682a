/*
 * Finds the Desktop folder, lists its loose files and words what the user reads about them.
 * directory settles which folder is meant, and scan turns it into a sorted list of File entries
 * with dates and a screenshot mark. item and markdown then build the card and the preview text
 * from such data without touching the files. The order scan gives carries on into the plan, where
 * it decides the file numbers the model sees. exists is the shared test for whether a name is
 * taken.
 */
#include "usecases/desktop_tidy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unicode/coll.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "common/bounds.h"
#include "common/files.h"
#include "common/regex.h"
#include "common/text.h"
#include "day/paths.h"
#include "usecases/use_cases.h"

namespace tidewell::DesktopTidy {
namespace {

// Linux keeps extended attributes in namespaces; a screen-capture mark copied from
// another system lands in the user namespace.
constexpr const char* kScreenCaptureAttr = "user.com.apple.metadata:kMDItemIsScreenCapture";

// The names screenshots and screen recordings get from the desktops' own tools and
// common ones (ksnip names its own "ksnip_…"), in English, French, German, Italian
// and Spanish.
const Regex& screenshotName() {
  // The dot in "d.(é|e)cran" and "l.(é|e)cran" takes a straight or a curly apostrophe. Only the
  // start of a name counts, so "my screenshot.png" does not match.
  static const Regex re(
      "^(screenshot|screen shot|capture d.(é|e)cran|screen recording|"
      "enregistrement de l.(é|e)cran|cleanshot|bildschirmfoto|schermata|captura de pantalla|"
      "ksnip_)",
      Regex::kCaseInsensitive);
  return re;
}

Date toDate(const struct statx_timestamp& ts) {
  return Clock::fromEpochSeconds(static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9);
}

// "$HOME/Desk" or "/abs" from user-dirs.dirs; nothing for anything else.
std::optional<std::filesystem::path> xdgDesktop() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An empty variable counts as unset.
  const auto base = (config && *config) ? std::filesystem::path(config) : Paths::home() / ".config";
  auto text = Files::read(
      base / "user-dirs.dirs", Bound::kUserDirsBytes,
      [](const std::string& why) { UseCases::log(why + ", the desktop taken as ~/Desktop"); });
  if (!text) return std::nullopt;
  const std::string key = "XDG_DESKTOP_DIR=\"";
  size_t pos = 0;
  while ((pos = text->find(key, pos)) != std::string::npos) {
    // The key counts only at the start of a line. In "#XDG_DESKTOP_DIR=..." a "#" comes before it,
    // so the search goes on behind that match.
    if (pos == 0 || (*text)[pos - 1] == '\n') break;
    pos += key.size();
  }
  if (pos == std::string::npos) return std::nullopt;
  const size_t start = pos + key.size();
  const size_t end = text->find('"', start);
  if (end == std::string::npos) return std::nullopt;
  const std::string value = text->substr(start, end - start);
  // Six characters are "$HOME/", so "$HOME/Desk" becomes Desk in the home folder. Relative values
  // fall through to nothing, and directory then uses its default.
  if (value.rfind("$HOME/", 0) == 0) return Paths::home() / value.substr(6);
  if (!value.empty() && value[0] == '/') return value;
  return std::nullopt;
}

bool isScreenshot(const std::filesystem::path& path, const std::string& name) {
  // Composed first, because a name may store é as e plus an accent, which the pattern would not
  // match.
  if (screenshotName().contains(Text::nfc(name))) return true;
  // Size 0 asks only for the length, so the mark counts by being there, whatever its value. A
  // missing attribute or a file system without attributes gives -1.
  return ::getxattr(path.c_str(), kScreenCaptureAttr, nullptr, 0) >= 0;
}

std::optional<File> readEntry(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  // Hidden files are not loose files, nor is "Icon\r", the file in which macOS keeps a folder's
  // custom icon.
  if (name.empty() || name[0] == '.' || name == "Icon\r") return std::nullopt;
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MTIME | STATX_BTIME,
              &st) != 0)
    return std::nullopt;
  // Links are not followed above, so a link to a folder is kept as a loose file while a real
  // folder is left out.
  if (S_ISDIR(st.stx_mode)) return std::nullopt;
  File file{name, Date{}, Date{}, false};
  if (st.stx_mask & STATX_MTIME) file.modified = toDate(st.stx_mtime);
  // Not every file system records a birth time; the mask tells whether it was filled in. The
  // modification time then stands in, and decides the screenshot's month.
  file.created = (st.stx_mask & STATX_BTIME) ? toDate(st.stx_btime) : file.modified;
  file.screenshot = isScreenshot(path, name);
  return file;
}

void naturalSort(std::vector<File>& files) {
  // The POSIX locale orders all capitals first; the user's order is the root one.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = std::string_view(icu::Locale::getDefault().getName()) == "en_US_POSIX"
                                 ? icu::Locale::getRoot()
                                 : icu::Locale::getDefault();
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
  // Without a collator the list is still put in a fixed order, by plain comparison of the names.
  if (U_FAILURE(status) || !collator) {
    std::stable_sort(files.begin(), files.end(),
                     [](const File& a, const File& b) { return a.name < b.name; });
    return;
  }
  // Digits compare as numbers, so "shot 2" comes before "shot 10".
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  std::stable_sort(files.begin(), files.end(), [&](const File& a, const File& b) {
    UErrorCode s = U_ZERO_ERROR;
    return collator->compareUTF8(a.name, b.name, s) == UCOL_LESS;
  });
}

std::string sayText(const Scan& scan) {
  const auto n = scan.files.size();
  std::optional<Date> oldest;
  size_t shots = 0;
  for (const File& f : scan.files) {
    // A default Date means the time is unknown; counting it would make it the oldest.
    if (f.modified != Date{} && (!oldest || f.modified < *oldest)) oldest = f.modified;
    if (f.screenshot) ++shots;
  }
  std::string say = std::to_string(n) + " loose files on your Desktop.";
  if (oldest) say += " The oldest is from " + Clock::formatter("d MMMM").string(*oldest) + ".";
  if (shots > 0) say += " " + std::to_string(shots) + " are screenshots.";
  return say +
         " Tidewell proposes folders named after your work. Nothing moves until you click "
         "Apply, and Undo puts everything back.";
}

}  // namespace

// The environment variable wins over the desktop's own setting, and ~/Desktop comes last. Only the
// first "~" is replaced, so "~/Desk" keeps its slash and becomes the home path plus "/Desk".
std::filesystem::path directory() {
  if (const char* v = std::getenv("TIDEWELL_DESKTOP_DIR"); v && *v) {
    std::string dir = v;
    if (dir[0] == '~') return Paths::home().string() + dir.substr(1);
    return dir;
  }
  if (auto xdg = xdgDesktop()) return *xdg;
  return Paths::home() / "Desktop";
}

Scan scan(const std::filesystem::path& dir) {
  Scan result{dir, {}};
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  // A folder that cannot be opened gives an empty scan and no error, which plan reports as having
  // no loose files.
  if (ec) return result;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (auto file = readEntry(it->path())) result.files.push_back(std::move(*file));
    if (ec) break;
  }
  naturalSort(result.files);
  return result;
}

std::string shortPath(const std::filesystem::path& path) {
  const std::string full = path.string();
  const std::string home = Paths::home().string();
  // The character after the home path must be a slash or the end: with home "/home/user", the path
  // "/home/user2/Desktop" is not inside.
  const bool inside =
      full.rfind(home, 0) == 0 && (full.size() == home.size() || full[home.size()] == '/');
  // A home of "/" is left alone, since shortening would turn "/srv" into "~srv".
  if (home.size() > 1 && inside) return "~" + full.substr(home.size());
  return full;
}

Item item(const std::string& id, const Scan& scan, Date now,
          const std::optional<std::string>& firstSeen, const std::optional<Item>& keepFailed) {
  const auto n = static_cast<int64_t>(scan.files.size());
  const std::string hm = Clock::formatter("HH:mm").string(now);
  Item it;
  it.id = id;
  it.status = "unfinished";
  it.who = "me";
  it.kind = ItemKind::desktop;
  it.title = "Tidy your Desktop · " + std::to_string(n) + " files";
  it.say = sayText(scan);
  it.app = "Finder";
  it.where = shortPath(scan.dir);
  it.span = {hm, hm};
  it.step = "Proposes folders · moves nothing until you Apply";
  it.agent = "claude";
  it.est_min = 1;
  it.prompt = "";
  it.safe_auto = false;
  // After a failed run the fresh item keeps that run and its "failed" state, so a new scan does
  // not wipe out the failure.
  if (keepFailed) it.run = keepFailed->run;
  it.first_seen = firstSeen;
  it.last_seen = Clock::isoFmt(now);
  it.day = Clock::formatter("yyyy-MM-dd").string(now);
  UseCase uc;
  uc.state = keepFailed ? "failed" : "found";
  uc.target = scan.dir.string();
  uc.count = n;
  it.usecase = uc;
  return it;
}

std::string markdown(const std::vector<UseCase::Group>& groups, const std::filesystem::path& dir,
                     const std::optional<std::string>& applied) {
  std::string md = "# Tidy your Desktop\n\n";
  // An applied text replaces the whole introduction, including the promise that nothing has moved;
  // the folder lists below stay the same.
  if (applied) {
    md += *applied;
  } else {
    size_t total = 0;
    for (const auto& g : groups) total += g.files.size();
    md += std::to_string(total) + " loose files in " + shortPath(dir) + " → " +
          std::to_string(groups.size()) +
          " folders. Nothing moves until you click Apply; Undo puts everything back. Nothing is "
          "deleted.";
  }
  md += "\n";
  for (const auto& g : groups) {
    md += "\n## " + g.name + " (" + std::to_string(g.files.size()) + ")\n";
    if (g.why && !g.why->empty()) md += "_" + *g.why + "_\n";
    for (size_t i = 0; i < g.files.size(); ++i) md += (i ? "\n- " : "- ") + g.files[i];
    md += "\n";
  }
  return md;
}

// stat follows links, so a link whose target is gone fails there. The lstat check still counts it,
// because the link takes up the name and a move must not replace it.
bool exists(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace tidewell::DesktopTidy
