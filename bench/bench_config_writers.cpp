// Saves of a settings field, one a keystroke, while another program replaces
// config.json every 0.1 s with a version of its own, each with its own note, as a sync
// tool or a second copy of Tidewell would: a readable one and a damaged one in turn, or
// readable ones only. Counted: the saves that landed over a newer version of the other
// program (and of those, over a damaged one), and the saves refused. A save landed over
// a newer version when the other program had already put a newer one in place before
// the file was read back right after the save, and that file is still the save's own,
// with the note of an older version.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "common/bounds.h"
#include "common/files.h"
#include "common/json_io.h"
#include "shell/app_config.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;

constexpr int kSaves = 54;
constexpr auto kKeystroke = 60ms;
constexpr auto kOtherWriter = 100ms;

// Version `n` of the other program: readable, or damaged when `damaged` and n is odd.
std::string version(int n, bool damaged) {
  const std::string text = "{\"note\": " + std::to_string(n);
  return damaged && n % 2 == 1 ? text + ",\n" : text + "}\n";
}

// The other program's save, as a sync tool makes it: its file written beside, then
// renamed over config.json, whatever is there.
void anotherProgram(const std::filesystem::path& file, const std::string& text) {
  const std::filesystem::path theirs = file.parent_path() / "their-save";
  std::FILE* out = std::fopen(theirs.c_str(), "w");
  if (out == nullptr) return;
  std::fputs(text.c_str(), out);
  std::fclose(out);
  std::rename(theirs.c_str(), file.c_str());
}

struct Tally {
  int refused = 0;
  int overNewer = 0;
  int overDamaged = 0;
};

// One save of the key field, and what became of it.
void save(const std::filesystem::path& file, int i, const std::atomic<int>& published, bool damaged,
          Tally& tally) {
  const std::string key = "sk-ant-" + std::to_string(i);
  if (AppConfig::set("anthropic_api_key", Json(key))) {
    ++tally.refused;
    return;
  }
  // What the other program had put in place before the file is read back.
  const int newest = published.load();
  const std::optional<std::string> text = Files::read(file, 1 << 20);
  Json left;
  try {
    left = Json::parse(text.value_or(""));
  } catch (const std::exception&) {
    return;  // the other program's damaged version came after the save
  }
  const auto note = left.find("note");
  if (left.value("anthropic_api_key", "") != key || note == left.end()) return;
  if (note->get<int>() >= newest) return;
  ++tally.overNewer;
  if (damaged && newest % 2 == 1) ++tally.overDamaged;
}

// state.range(0): 1 when every other version of the other program is damaged, 0 when
// all are readable.
void BM_KeySavesBesideAnotherWriter(benchmark::State& state) {
  const bool damaged = state.range(0) == 1;
  std::string pattern = (std::filesystem::current_path() / "config-writers-XXXXXX").string();
  const std::filesystem::path dir = ::mkdtemp(pattern.data());
  ::setenv("TIDEWELL_SUPPORT_DIR", dir.c_str(), 1);
  const std::filesystem::path file = dir / "config.json";
  Tally tally;
  int saves = 0;
  for (auto _ : state) {
    anotherProgram(file, version(0, damaged));
    std::atomic<int> published = 0;
    std::atomic<bool> done = false;
    std::thread other([&] {
      for (int n = 1; !done; ++n) {
        std::this_thread::sleep_for(kOtherWriter);
        anotherProgram(file, version(n, damaged));
        published = n;
      }
    });
    for (int i = 0; i < kSaves; ++i, ++saves) {
      std::this_thread::sleep_for(kKeystroke);
      save(file, i, published, damaged, tally);
    }
    done = true;
    other.join();
  }
  state.counters["saves"] = saves;
  state.counters["over_newer"] = tally.overNewer;
  state.counters["over_damaged"] = tally.overDamaged;
  state.counters["refused"] = tally.refused;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_KeySavesBesideAnotherWriter)
    ->ArgName("damaged")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tidewell
