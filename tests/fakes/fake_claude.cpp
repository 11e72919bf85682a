/*
 * Drives a scripted command-line tool through plain files in one temporary folder. play() writes
 * the script there before a run, and the readers afterwards parse what the run left in files
 * beside it: arguments, input, folder, environment and process id. The static builders make single
 * JSON lines to put in that script.
 */
#include "fakes/fake_claude.h"

#include <cstdlib>
#include <sstream>

#include "common/json_io.h"

namespace tidewell::fakes {

FakeClaude::FakeClaude() {
  ::setenv("CLAUDE_CONFIG_DIR",
           (std::filesystem::temp_directory_path() / "tidewell-test-claude").c_str(), 0);
  std::filesystem::create_symlink(TIDEWELL_FAKES_DIR "/claude.sh", dir_.path() / "claude");
}

void FakeClaude::play(const std::vector<std::string>& lines, bool finalNewline) const {
  std::string script;
  for (const std::string& line : lines) script += line + "\n";
  // pop_back() on an empty string is undefined, so an empty script is left as it is.
  if (!finalNewline && !script.empty()) script.pop_back();
  testkit::writeFile(dir_.path() / "script", script);
}

std::string FakeClaude::record(const char* name) const {
  return testkit::readFile(dir_.path() / name);
}

bool FakeClaude::ran() const { return std::filesystem::exists(dir_.path() / "args"); }

std::vector<std::string> FakeClaude::args() const {
  std::vector<std::string> out;
  std::string all = record("args");
  // Each argument ends in a NUL, so empty ones and ones with newlines survive: "a\0\0b\0" gives
  // "a", "" and "b". Text after the last NUL is dropped.
  for (size_t start = 0, end; (end = all.find('\0', start)) != std::string::npos; start = end + 1) {
    out.push_back(all.substr(start, end - start));
  }
  return out;
}

std::string FakeClaude::input() const { return record("stdin"); }

std::string FakeClaude::cwd() const {
  std::string out = record("cwd");
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::map<std::string, std::string> FakeClaude::env() const {
  std::map<std::string, std::string> out;
  std::istringstream lines(record("env"));
  for (std::string line; std::getline(lines, line);) {
    size_t eq = line.find('=');
    // Splits at the first '=', so A=b=c gives A the value "b=c". Lines without one are skipped,
    // and emplace() keeps the first of two equal names.
    if (eq != std::string::npos) out.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return out;
}

// atol() gives 0 when the record holds no number.
pid_t FakeClaude::pid() const { return static_cast<pid_t>(std::atol(record("pid").c_str())); }

std::string FakeClaude::init() {
  return Json{
      {"type", "system"}, {"subtype", "init"}, {"session_id", "fake"}, {"tools", Json::array()}}
      .dump();
}

std::string FakeClaude::delta(const std::string& text) {
  return Json{{"type", "stream_event"},
              {"event",
               {{"type", "content_block_delta"},
                {"index", 0},
                {"delta", {{"type", "text_delta"}, {"text", text}}}}},
              {"session_id", "fake"}}
      .dump();
}

std::string FakeClaude::result(const std::string& text) {
  return Json{{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", text}}
      .dump();
}

std::string FakeClaude::errorResult(const std::optional<std::string>& text) {
  Json line = {{"type", "result"}, {"subtype", "error_during_execution"}, {"is_error", true}};
  if (text) line["result"] = *text;
  return line.dump();
}

}  // namespace tidewell::fakes
