/*
 * Builds the proposal for a Desktop tidy, from a scan to a saved preview and an item in state
 * "planned". plan sets the screenshots aside by month, then offers the remaining files to the
 * model through prompt and reads the reply with validate. Where that yields no folder, byType
 * groups them by extension, and files still unplaced go to a dated dump folder. The prompt's file
 * numbers are positions in the offered list, so prompt and validate must get the same list in the
 * same order. Files are identified by bare name throughout, which works because they all come from
 * one folder.
 */
#include "usecases/desktop_plan.h"

#include <algorithm>
#include <map>
#include <set>

#include "common/bounds.h"
#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/json_io.h"
#include "common/redact.h"
#include "common/regex.h"
#include "common/text.h"
#include "condenser/condenser_text.h"
#include "day/config.h"
#include "llm/backends.h"
#include "llm/json_extract.h"
#include "usecases/use_cases.h"

namespace tidewell::DesktopTidy {
namespace {

constexpr size_t kContextChars = 6000;
constexpr int kPlanMaxTokens = 2500;
// Counts the folders read from a reply, rejected ones included, so a long reply cannot keep
// validate busy. The prompt asks for at most 7.
constexpr size_t kMaxFolders = 8;
constexpr size_t kMinFiles = 2;
constexpr size_t kNameChars = 40;
constexpr size_t kWhyChars = 120;

const char* kSystem =
    "You tidy a person's Desktop. You get their loose files and what they worked on recently. "
    "Propose folders named after their actual work (projects, clients, products, courses, events "
    "seen in the context or obvious from several file names). Answer with JSON only.";

// Folders by type come out in the order of this table. Each extension stands in one bucket only,
// which keeps a file out of two folders, and is in lower case because extension() lowers what it
// looks up.
const std::vector<std::pair<std::string, std::set<std::string>>>& buckets() {
  static const std::vector<std::pair<std::string, std::set<std::string>>> table = {
      {"Images",
       {"png", "jpg", "jpeg", "heic", "gif", "webp", "svg", "tiff", "tif", "psd", "ai", "fig",
        "sketch"}},
      {"Documents",
       {"pdf", "doc", "docx", "pages", "txt", "md", "rtf", "odt", "key", "ppt", "pptx", "xls",
        "xlsx", "numbers", "csv"}},
      {"Videos", {"mov", "mp4", "m4v", "webm", "avi", "mkv"}},
      {"Audio", {"mp3", "m4a", "wav", "aiff", "flac", "ogg"}},
      {"Archives and installers", {"zip", "dmg", "pkg", "tar", "gz", "tgz", "rar", "7z", "xip"}},
      {"Code",
       {"swift", "js", "ts", "py", "json", "html", "css", "sh", "rb", "go", "rs", "yml", "yaml"}},
  };
  return table;
}

// Gives the last extension only, "gz" for "a.tar.gz". A name without a dot, with just a leading
// one or with nothing after the last one gives an empty string, which no bucket holds.
std::string extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return Text::lower(name.substr(dot + 1));
}

// A file's name as the prompt shows it: personal data masked, on one line, the
// prompt's tags defused.
std::string shownName(const File& file) { return Condenser::asData(Redact::pii(file.name)); }

// Each name the prompt shows, to the file it stands for; to nothing when it stands
// for several (masking can make two names alike).
using ShownNames = std::map<std::string, std::optional<std::string>>;

ShownNames shownNames(const std::vector<File>& files) {
  ShownNames shown;
  for (const File& f : files) {
    auto [it, fresh] = shown.emplace(shownName(f), f.name);
    // emplace leaves the first entry untouched on a clash. Emptying it makes the shown name choose
    // neither file, and a third file of that name finds it empty and leaves it so.
    if (!fresh) it->second = std::nullopt;
  }
  return shown;
}

// The offered file a model reference names (its number, its name or its name as
// shown), or nothing.
std::optional<std::string> resolve(const Json& ref, const std::vector<File>& files,
                                   const ShownNames& shown) {
  // A bare JSON number is accepted as well: 3 is dumped as "3" and means the same as "f3".
  const std::string text = Text::trimSpaces(ref.is_string() ? ref.get<std::string>() : ref.dump());
  std::string number = text;
  // Only a remainder made wholly of digits, with an optional sign, counts as a number: "f3"
  // becomes "3", while "f3.pdf" becomes "3.pdf" and is looked up by name. The number is tried
  // first, so "f3" means the third file even if some file is called "f3".
  if (!number.empty() && number[0] == 'f') number.erase(0, 1);
  static const Regex whole("^[+-]?[0-9]+$");
  if (whole.contains(number)) {
    try {
      const long long n = std::stoll(number);
      // Numbers start at 1, as in the prompt. Zero, negative or too large ones fall through to the
      // name lookups.
      if (n >= 1 && n <= static_cast<long long>(files.size())) return files[n - 1].name;
    } catch (const std::exception&) {
      // Too long to be a file number.
    }
  }
  for (const File& f : files)
    if (f.name == text) return f.name;
  // The real name was tried first, so a masked name matters only when no file is called exactly
  // that. An ambiguous entry gives nothing, like a missing one.
  const auto it = shown.find(text);
  return it == shown.end() ? std::nullopt : it->second;
}

std::vector<UseCase::Group> modelFolders(const std::vector<File>& offered, const Scan& scan,
                                         std::stop_token stop, const BackendSource& backend) {
  if (offered.empty()) return {};
  // Called outside the try, so an error about unreadable settings reaches the caller of plan
  // instead of quietly becoming folders by type.
  auto model = backend();
  if (!model) return {};
  try {
    const std::string reply =
        model->complete(kSystem, prompt(offered, UseCases::workContext(kContextChars)),
                        {kPlanMaxTokens, Bound::kModelCallSeconds}, {}, stop);
    return validate(reply, offered, scan);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    // A backend may report a stop as some ordinary failure. Without this test a cancelled plan
    // would carry on with folders by type.
    if (stop.stop_requested()) throw Cancelled();
    UseCases::log("desktop: Claude unavailable (" + errorCode(e) + "), folders by type");
    return {};
  }
}

UseCase::Group dumpFolder(const std::vector<UseCase::Group>& folders,
                          const std::vector<File>& offered, Date now) {
  // Screenshots are not among the offered files, so only files that no folder took end up here.
  // The result may hold no files, and plan then drops it.
  std::set<std::string> placed;
  for (const auto& g : folders) placed.insert(g.files.begin(), g.files.end());
  UseCase::Group dump{
      "Dump " + Clock::formatter("yyyy-MM-dd").string(now), "Everything else, in one place", {}};
  for (const File& f : offered)
    if (!placed.count(f.name)) dump.files.push_back(f.name);
  return dump;
}

}  // namespace

// A failed pick becomes a null backend, which modelFolders treats as no model. Errors from
// Config::load in configuredBackend are raised before this try and pass through.
std::shared_ptr<const LLMBackend> backendOf(const Config& config) {
  try {
    return Backends::pick(std::nullopt, config);
  } catch (const EngineError&) {
    return nullptr;
  }
}

std::shared_ptr<const LLMBackend> configuredBackend() { return backendOf(Config::load()); }

std::string prompt(const std::vector<File>& files, const std::string& context) {
  const auto day = Clock::formatter("yyyy-MM-dd");
  // The context stands between the prompt's own tags, so it goes through defuseTags first, as the
  // file names go through shownName.
  std::string p = "<recent_work>\n" +
                  (context.empty() ? "(nothing captured)" : Condenser::defuseTags(context)) +
                  "\n</recent_work>\n\n<desktop_files>\n";
  for (size_t i = 0; i < files.size(); ++i)
    p += "f" + std::to_string(i + 1) + " · " + shownName(files[i]) + " · modified " +
         day.string(files[i].modified) + "\n";
  return p +
         "</desktop_files>\n\n"
         "Group these files into 2 to 7 folders. Rules:\n"
         "- A folder name is 1 to 4 words, the way the person would name the project (e.g. "
         "\"Tidewell Hackathon\", \"Client Acme\", \"Taxes 2026\"). Prefer names from recent_work "
         "when files clearly belong to it; else a clear theme shared by several file names.\n"
         "- Never a generic type name (\"Images\", \"Documents\", \"Misc\"): files that don't "
         "clearly belong to a theme are left out (they go to a dump folder).\n"
         "- A folder holds at least 2 files. Each file goes in at most one folder. Refer to files "
         "by their number (f1, f2…).\n"
         "- No \"/\" or \":\" in names.\n"
         "Reply: {\"folders\":[{\"name\":\"…\",\"why\":\"one short reason\",\"files\":[\"f1\","
         "\"f7\", …]}]}";
}

// Separators and control characters become spaces before the runs of spaces are joined, and
// leading dots go after that: "../Client: Acme" becomes ".. Client Acme", then "Client Acme". A
// name made only of dots and spaces ends up empty and gives nothing.
std::optional<std::string> cleanName(const std::string& name) {
  static const Regex separators("[/:\\\\\\p{Cc}]+");
  static const Regex spaces("\\s+");
  std::string text =
      Text::toUtf8(separators.replaceAll(Text::toUnicode(name), icu::UnicodeString(u" ")));
  text =
      Text::trim(Text::toUtf8(spaces.replaceAll(Text::toUnicode(text), icu::UnicodeString(u" "))));
  // A folder name never starts with "." (hidden, or a way out of the Desktop).
  text.erase(0, text.find_first_not_of(". "));
  // Trimmed again because the cut at 40 can fall just after a space.
  text = Text::trimSpaces(Text::prefix(text, kNameChars));
  if (text.empty()) return std::nullopt;
  return text;
}

// Treats the reply as unreliable input: a wrong shape skips the entry or gives an empty list, and
// never throws for bad JSON. An empty result is what makes plan fall back to folders by type.
std::vector<UseCase::Group> validate(const std::string& reply, const std::vector<File>& files,
                                     const Scan& existing) {
  Json answer;
  try {
    answer = JSONExtract::object(reply);
  } catch (const std::exception&) {
    return {};
  }
  if (!answer.is_object() || !answer.contains("folders") || !answer["folders"].is_array())
    return {};
  static const std::set<std::string> generic = {"images", "documents", "misc",
                                                "other",  "files",     "divers"};
  // A folder cannot be created where a file has the same name, so the names of all loose files,
  // screenshots included, are refused, ignoring case. The scan holds no folders, so the name of an
  // existing folder passes.
  std::set<std::string> taken;
  for (const File& f : existing.files) taken.insert(Text::lower(f.name));
  const ShownNames shown = shownNames(files);
  std::set<std::string> used;
  std::vector<UseCase::Group> accepted;
  size_t read = 0;
  for (const Json& folder : answer["folders"]) {
    if (read++ == kMaxFolders) break;
    if (!folder.is_object()) continue;
    auto name = cleanName(folder.contains("name") && folder["name"].is_string()
                              ? folder["name"].get<std::string>()
                              : "");
    if (!name || taken.count(Text::lower(*name)) || generic.count(Text::lower(*name))) continue;
    std::vector<std::string> names;
    if (folder.contains("files") && folder["files"].is_array()) {
      for (const Json& ref : folder["files"]) {
        auto file = resolve(ref, files, shown);
        // Unknown references are dropped, as are files an earlier accepted folder took and repeats
        // within this one. The first accepted folder to name a file keeps it.
        if (!file || used.count(*file) ||
            std::find(names.begin(), names.end(), *file) != names.end())
          continue;
        names.push_back(*file);
      }
    }
    if (names.size() < kMinFiles) continue;
    // Files are marked used only once their folder has passed. If the first folder lists just f1
    // it is rejected, and a second one with f1 and f2 can still take both.
    used.insert(names.begin(), names.end());
    std::optional<std::string> why;
    if (folder.contains("why") && folder["why"].is_string())
      why = Text::prefix(folder["why"].get<std::string>(), kWhyChars);
    accepted.push_back({*name, why, names});
  }
  return accepted;
}

std::vector<UseCase::Group> screenshotFolders(const std::vector<File>& files) {
  // Text order puts "April 2026" before "March 2026" and before "May 2025".
  std::map<std::string, std::vector<std::string>> months;  // sorted by label as text
  const auto label = Clock::formatter("MMMM yyyy");
  for (const File& f : files)
    if (f.screenshot) months[label.string(f.created)].push_back(f.name);
  std::vector<UseCase::Group> folders;
  for (auto& [month, names] : months)
    folders.push_back({"Screenshots " + month, "Screenshots and screen recordings", names});
  return folders;
}

std::vector<UseCase::Group> byType(const std::vector<File>& files) {
  std::vector<UseCase::Group> folders;
  for (const auto& [bucket, extensions] : buckets()) {
    UseCase::Group g{bucket, "By file type", {}};
    for (const File& f : files)
      if (extensions.count(extension(f.name))) g.files.push_back(f.name);
    // A lone file of its type gets no folder here and is left for the dump folder.
    if (g.files.size() >= kMinFiles) folders.push_back(std::move(g));
  }
  return folders;
}

// The first folder keeps its spelling, reason and position; later ones of the same name only add
// files it does not hold yet. Without this, two groups differing only in case would be listed as
// separate folders.
std::vector<UseCase::Group> merged(const std::vector<UseCase::Group>& groups) {
  std::vector<UseCase::Group> out;
  for (const auto& g : groups) {
    auto it = std::find_if(out.begin(), out.end(), [&](const UseCase::Group& o) {
      return Text::lower(o.name) == Text::lower(g.name);
    });
    if (it == out.end()) {
      out.push_back(g);
      continue;
    }
    for (const auto& f : g.files)
      if (std::find(it->files.begin(), it->files.end(), f) == it->files.end())
        it->files.push_back(f);
  }
  return out;
}

void plan(const std::string& id, std::stop_token stop, const BackendSource& backend) {
  const Scan scan = DesktopTidy::scan(directory());
  if (scan.files.empty()) throw EngineError::notFound("no loose files on the Desktop");
  const Date now = UseCases::now();
  auto folders = screenshotFolders(scan.files);
  std::vector<File> offered;
  // The model never sees the screenshots, and they cannot land in a second folder, because they
  // already have their month's.
  for (const File& f : scan.files)
    if (!f.screenshot) offered.push_back(f);
  try {
    UseCases::update(id, [](Item& item) {
      if (item.run) item.run->progress = 0.25;
    });
  } catch (const std::exception&) {
    // Progress only.
  }
  auto chosen = modelFolders(offered, scan, stop, backend);
  if (chosen.empty()) chosen = byType(offered);
  folders.insert(folders.end(), chosen.begin(), chosen.end());
  // Made from the folders chosen so far, so it must come after them. merged runs afterwards, so a
  // folder that happens to share the dump's name absorbs it.
  auto dump = dumpFolder(folders, offered, now);
  if (!dump.files.empty()) folders.push_back(std::move(dump));
  folders = merged(folders);
  // Last check before anything of the proposal is saved; a plan stopped by now leaves no preview
  // behind.
  Cancelled::check(stop);

  // The preview is saved before the item changes, because shipPreview needs the finished
  // deliverable. If saving throws, the item does not become "planned".
  const Deliverable preview =
      UseCases::saveDeliverable(markdown(folders, scan.dir, std::nullopt), id, now);
  // Screenshots, chosen folders and dump together cover every scanned file, so this is also the
  // number of files in the groups.
  const auto n = static_cast<int64_t>(scan.files.size());
  UseCase uc{"planned"};
  uc.target = scan.dir.string();
  uc.groups = folders;
  uc.note = std::to_string(n) + " files → " + std::to_string(folders.size()) +
            " folders. Nothing has moved yet.";
  uc.count = n;
  UseCases::update(id, [&](Item& item) { UseCases::shipPreview(item, preview, uc); });
}

}  // namespace tidewell::DesktopTidy
