// The history index: building it through the engine's own adding path, the command
// bar's search as the user types, the plain full-text query on the same file for
// comparison, and searching while the indexer writes. TIDEWELL_BENCH_DOCS sets the
// number of documents (20,000 by default; two weeks of capture is about 300,000);
// TIDEWELL_BENCH_INDEX names a folder where the built index is kept for later runs.
// Writing reports the longest batch and the largest the write-ahead log grew; the
// first search after a write is timed beside the same search again. BM_Readers*
// time every search shape, and the first search after a write, on the same file
// through reading connections opened as now, as now with no bound on what idle ones
// keep mapped, and as before, in turn. BM_SearchSession times sessions of searches, and
// what stays mapped once they are over, on connections opened as the application opens
// them or, with TIDEWELL_BENCH_UNBOUNDED set, with no bound on what idle ones keep
// mapped; TIDEWELL_BENCH_SESSIONS sets the number of sessions (3 by default), and with
// TIDEWELL_BENCH_READ_THROUGH set the index's copy leaves the system's file cache and is
// read from end to end before them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <latch>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "day/clock.h"
#include "search/indexer.h"
#include "search/search_index.h"
#include "search/sqlite_db.h"
#include "testkit/processes.h"

namespace tidewell {
namespace {

using Steady = std::chrono::steady_clock;

constexpr size_t kBatch = 500;
constexpr int kDays = 14;

const std::vector<std::string> kEnglish = {
    "the",        "and",       "for",       "with",         "this",      "that",      "from",
    "have",       "will",      "your",      "about",        "budget",    "review",    "report",
    "status",     "client",    "meeting",   "deadline",     "project",   "release",   "feature",
    "design",     "update",    "agenda",    "invoice",      "contract",  "proposal",  "roadmap",
    "sprint",     "customer",  "support",   "ticket",       "deploy",    "server",    "database",
    "quarter",    "revenue",   "forecast",  "hiring",       "candidate", "interview", "feedback",
    "onboarding", "migration", "analytics", "dashboard",    "pipeline",  "marketing", "campaign",
    "launch",     "partner",   "pricing",   "security",     "password",  "account",   "schedule",
    "calendar",   "weekly",    "monthly",   "tomorrow",     "yesterday", "please",    "thanks",
    "following",  "attached",  "document",  "presentation", "slides",    "numbers",   "changes",
    "comments",   "approved",  "pending",   "blocked",      "waiting",   "question",  "answer",
    "issue",      "problem",   "solution",  "should",       "would",     "could",     "there",
    "their",      "which",     "because",   "before",       "after"};
const std::vector<std::string> kFrench = {
    "le",        "la",       "les",           "des",          "une",         "pour",     "avec",
    "dans",      "sur",      "est",           "sont",         "réunion",     "équipe",   "projet",
    "budget",    "client",   "facture",       "devis",        "rendez-vous", "demain",   "semaine",
    "prochaine", "merci",    "bonjour",       "dossier",      "réponse",     "question", "problème",
    "livraison", "commande", "développement", "présentation", "année",       "été",      "déjà",
    "très",      "après",    "avant",         "toujours",     "nouveau",     "nouvelle", "compte",
    "rendu",     "tâche",    "priorité"};
const std::vector<std::string> kCode = {"const",
                                        "return",
                                        "function",
                                        "async",
                                        "await",
                                        "import",
                                        "export",
                                        "struct",
                                        "class",
                                        "std::vector<int>",
                                        "nullptr",
                                        "if (err != nil) {",
                                        "self.items",
                                        "for i in range(10):",
                                        "git commit -m",
                                        "npm install",
                                        "cargo build",
                                        "SELECT * FROM",
                                        "WHERE id = ?",
                                        "}",
                                        "{",
                                        "=>",
                                        "();",
                                        "TODO:",
                                        "FIXME",
                                        "0x7ffd",
                                        "main.cpp:214",
                                        "HTTP/1.1 200 OK"};
const std::vector<std::string> kFirst = {"Alice", "Bruno",   "Claire", "David",  "Emma",
                                         "Farid", "Giulia",  "Hugo",   "Inès",   "Julien",
                                         "Karim", "Léa",     "Marc",   "Nadia",  "Olivier",
                                         "Paul",  "Quentin", "Rachel", "Sophie", "Thomas"};
const std::vector<std::string> kLast = {"Martin", "Bernard",  "Dubois", "Durand", "Lefebvre",
                                        "Moreau", "Laurent",  "Simon",  "Michel", "Garcia",
                                        "Roux",   "Fournier", "Morel",  "Girard", "Mercier"};
const std::vector<std::string> kHosts = {"github.com",        "mail.google.com",
                                         "docs.google.com",   "notion.so",
                                         "linear.app",        "figma.com",
                                         "stackoverflow.com", "en.wikipedia.org",
                                         "lemonde.fr",        "news.ycombinator.com",
                                         "youtube.com",       "calendar.google.com",
                                         "stripe.com",        "aws.amazon.com",
                                         "jira.example.com"};
const std::vector<std::string> kApps = {"Google Chrome",
                                        "Firefox",
                                        "Slack",
                                        "Thunderbird",
                                        "Code",
                                        "GNOME Terminal",
                                        "Obsidian",
                                        "Figma",
                                        "Zoom",
                                        "Signal",
                                        "LibreOffice Writer",
                                        "LibreOffice Calc",
                                        "Evince",
                                        "Nautilus",
                                        "Spotify",
                                        "Discord",
                                        "Konsole",
                                        "Gedit",
                                        "Teams",
                                        "Notion"};

// A pseudo-word made of syllables: the long tail of rare words.
std::string rareWord(uint32_t n) {
  static const char* syllables[] = {"ka",  "lo",  "mi",  "tor", "ven", "qua", "zel", "bri",
                                    "dun", "sha", "pex", "rol", "fim", "gar", "nox", "ule"};
  std::string out;
  for (int i = 0; i < 3 + static_cast<int>(n % 2); ++i) {
    out += syllables[n % 16];
    n = n / 16 + n * 7 + 3;
  }
  return out;
}

class Corpus {
 public:
  explicit Corpus(uint32_t seed) : rng_(seed) {}

  IndexDoc doc(Date ts) {
    const bool audio = pick(100) < 5;
    IndexDoc d;
    d.ts = ts;
    if (audio) {
      d.kind = "audio";
      d.app = "Audio";
      d.speaker = kFirst[pick(kFirst.size())];
      d.text = prose(300);
      return d;
    }
    d.kind = "screen";
    const size_t app = zipf(kApps.size());
    d.app = kApps[app];
    d.window = words(kEnglish, 2 + pick(3)) + " - " + d.app;
    if (app < 2) {
      d.url = "https://" + kHosts[pick(kHosts.size())] + "/" + rareWord(pick(4000)) + "/" +
              std::to_string(pick(100000));
    }
    d.frameID = static_cast<int64_t>(next_++);
    d.text = prose(500);
    return d;
  }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  // Small indexes far more often than large ones.
  size_t zipf(size_t n) {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng_);
    return std::min(n - 1, static_cast<size_t>(std::pow(static_cast<double>(n), u * u)) - 1);
  }
  std::string words(const std::vector<std::string>& list, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += (i ? " " : "") + list[zipf(list.size())];
    return out;
  }
  std::string prose(size_t bytes) {
    std::string out;
    while (out.size() < bytes) {
      const size_t kind = pick(100);
      if (kind < 50) {
        out += words(kEnglish, 6);
      } else if (kind < 65) {
        out += words(kFrench, 6);
      } else if (kind < 75) {
        out += words(kCode, 5);
      } else if (kind < 80) {
        out += "https://" + kHosts[pick(kHosts.size())] + "/" + rareWord(pick(4000));
      } else if (kind < 86) {
        out += std::to_string(pick(1000000)) + " " + std::to_string(pick(100)) + "." +
               std::to_string(pick(100)) + " €";
      } else if (kind < 92) {
        const auto& first = kFirst[pick(kFirst.size())];
        const auto& last = kLast[pick(kLast.size())];
        out += first + " " + last;
        if (pick(4) == 0) out += " <" + first + "." + last + "@example.com>";
      } else {
        out += rareWord(static_cast<uint32_t>(std::pow(200000.0, pick(1000) / 1000.0)));
      }
      out += pick(6) == 0 ? ".\n" : " ";
    }
    return out;
  }

  std::mt19937 rng_;
  uint64_t next_ = 1;
};

size_t docCount() {
  const char* raw = std::getenv("TIDEWELL_BENCH_DOCS");
  const long value = raw ? std::atol(raw) : 0;
  return value > 0 ? static_cast<size_t>(value) : 20000;
}

Date now() { return Clock::now(); }

// The calling thread's processor time: what one core spends, whatever else the
// machine runs.
double cpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The largest size a file reaches while it is watched, looked at every 5 ms (the
// write-ahead log may be cut back between two batches).
class Peak {
 public:
  explicit Peak(std::filesystem::path file)
      : file_(std::move(file)), watch_([this](std::stop_token stop) {
          while (!stop.stop_requested()) {
            look();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  // In MB; stops watching.
  double mb() {
    watch_.request_stop();
    if (watch_.joinable()) watch_.join();
    look();
    return static_cast<double>(peak_) / 1e6;
  }

 private:
  void look() {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file_, ec);
    if (!ec) peak_ = std::max<uintmax_t>(peak_, size);
  }

  std::filesystem::path file_;
  std::atomic<uintmax_t> peak_ = 0;
  std::jthread watch_;
};

// Adds batches one at a time, keeping the longest one.
struct Writes {
  SearchIndex& index;
  double seconds = 0;
  double cpuSeconds = 0;  // of the writing thread
  double worst = 0;       // seconds

  void add(const std::vector<IndexDoc>& batch) {
    const auto started = Steady::now();
    const double cpuStarted = cpuMs();
    index.add(batch);
    const double took = std::chrono::duration<double>(Steady::now() - started).count();
    seconds += took;
    worst = std::max(worst, took);
    cpuSeconds += (cpuMs() - cpuStarted) / 1e3;
  }
};

// The index shared by the searching benchmarks, built on first use.
struct Built {
  std::filesystem::path dir;
  std::unique_ptr<SearchIndex> index;
  double seconds = 0;
  double cpuSeconds = 0;  // of the building thread
  double worstBatch = 0;  // seconds
  double walPeak = 0;     // MB
  double bytes = 0;
  size_t docs = 0;
  Corpus more{99};

  Built() {
    char name[] = "/tmp/tidewell-bench-XXXXXX";
    dir = ::mkdtemp(name);
    ::setenv("TIDEWELL_SUPPORT_DIR", (dir / "support").c_str(), 1);
    const auto file = dir / "support" / "index.sqlite";
    const auto kept = keptIndex();
    if (kept && std::filesystem::exists(*kept)) {
      // A copy: the writing benchmarks add to it.
      std::filesystem::create_directories(file.parent_path());
      std::filesystem::copy_file(*kept, file);
      index = open(file);
      docs = static_cast<size_t>(index->count());
      return;
    }
    index = open(file);
    build();
    if (kept) {
      index->with([](SQLiteDB& db) {
        db.emptyLog();
        return 0;
      });
      std::filesystem::create_directories(kept->parent_path());
      std::filesystem::copy_file(file, *kept);
    }
  }
  static std::unique_ptr<SearchIndex> open(const std::filesystem::path& file) {
    auto made = std::make_unique<SearchIndex>(file.string());
    made->setLog([](const std::string&) {});
    return made;
  }
  // TIDEWELL_BENCH_INDEX names a folder that keeps the built index for later runs
  // (building a million documents takes long); one per number of documents.
  static std::optional<std::filesystem::path> keptIndex() {
    const char* folder = std::getenv("TIDEWELL_BENCH_INDEX");
    if (!folder || !*folder) return std::nullopt;
    return std::filesystem::path(folder) / ("index-" + std::to_string(docCount()) + ".sqlite");
  }
  void build() {
    Corpus corpus(7);
    const size_t n = docCount();
    const double span = kDays * 86400.0;
    Peak wal(index->path() + "-wal");
    Writes writes{*index};
    std::vector<IndexDoc> batch;
    // Newest first, as the indexer fills the history backwards. Only the adding is
    // timed, not the making of the documents.
    for (size_t i = 0; i < n; ++i) {
      const double back = span * static_cast<double>(i) / static_cast<double>(n);
      batch.push_back(
          corpus.doc(now() - std::chrono::milliseconds(static_cast<int64_t>(back * 1000))));
      bytes += static_cast<double>(batch.back().text.size() + batch.back().window.size());
      if (batch.size() == kBatch || i + 1 == n) {
        writes.add(batch);
        batch.clear();
      }
    }
    seconds = writes.seconds;
    cpuSeconds = writes.cpuSeconds;
    worstBatch = writes.worst;
    walPeak = wal.mb();
    docs = static_cast<size_t>(index->count());
  }
  // TIDEWELL_BENCH_KEEP keeps the index for a look with other tools.
  ~Built() {
    if (std::getenv("TIDEWELL_BENCH_KEEP")) {
      std::fprintf(stderr, "index kept in %s\n", dir.c_str());
    } else {
      std::filesystem::remove_all(dir);
    }
  }
};

Built& built() {
  static Built b;
  return b;
}

double ms(Steady::time_point since) {
  return std::chrono::duration<double, std::milli>(Steady::now() - since).count();
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

// Times of searches: elapsed, and the searching thread's processor time (what
// one core spends, whatever else the machine runs).
struct Times {
  std::vector<double> wall;
  std::vector<double> cpu;
  std::vector<double> faults;  // pages the searching thread mapped (minor faults)
  std::vector<double> sys;     // the searching thread's system time, ms
};

// The minor page faults and the system time (ms) so far of the calling thread
// (RUSAGE_THREAD) or of the whole process (RUSAGE_SELF).
struct Usage {
  double faults = 0;
  double sysMs = 0;
};

Usage usage(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return {static_cast<double>(u.ru_minflt), static_cast<double>(u.ru_stime.tv_sec) * 1e3 +
                                                static_cast<double>(u.ru_stime.tv_usec) / 1e3};
}

template <class Body>
void timed(Times& times, Body&& body) {
  const auto t = Steady::now();
  const double c = cpuMs();
  const Usage before = usage(RUSAGE_THREAD);
  body();
  times.cpu.push_back(cpuMs() - c);
  times.wall.push_back(ms(t));
  const Usage after = usage(RUSAGE_THREAD);
  times.faults.push_back(after.faults - before.faults);
  times.sys.push_back(after.sysMs - before.sysMs);
}

void report(benchmark::State& state, const Times& times, const std::string& prefix = "") {
  for (const auto& [kind, values] : {std::pair{"", &times.wall}, {"cpu_", &times.cpu}}) {
    const std::string p = prefix + kind;
    state.counters[p + "p50_ms"] = percentile(*values, 0.5);
    state.counters[p + "p95_ms"] = percentile(*values, 0.95);
    state.counters[p + "max_ms"] = percentile(*values, 1.0);
  }
}

void timedSearch(Times& times, const std::string& q, SearchIndex& index) {
  timed(times, [&] {
    auto r = index.search(q, std::nullopt, std::nullopt, std::nullopt, 8, now(), "en", {});
    benchmark::DoNotOptimize(r);
  });
}

void timedSearch(Times& times, const std::string& q) { timedSearch(times, q, *built().index); }

void BM_Build(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(built().docs);
  auto& b = built();
  state.counters["docs"] = static_cast<double>(b.docs);
  state.counters["db_MB"] = static_cast<double>(std::filesystem::file_size(b.index->path())) / 1e6;
  if (b.bytes == 0) return;  // a kept index, not built in this run
  state.counters["text_MB"] = b.bytes / 1e6;
  state.counters["MB_per_s"] = b.bytes / 1e6 / b.seconds;
  state.counters["MB_per_cpu_s"] = b.bytes / 1e6 / b.cpuSeconds;
  const auto size = static_cast<double>(std::filesystem::file_size(b.index->path()));
  state.counters["db_to_text"] = size / b.bytes;
  state.counters["worst_batch_s"] = b.worstBatch;
  state.counters["wal_peak_MB"] = b.walPeak;
}
BENCHMARK(BM_Build)->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor under the build: the same documents written into a bare trigram
// full-text table with the index's settings, as many per transaction, and nothing
// else (no admission, keys, entities, documents or stamps).
void BM_BareFullTextBuild(benchmark::State& state) {
  auto& b = built();
  if (b.bytes == 0) {
    state.SkipWithError("the index was kept from an earlier run, not built");
    return;
  }
  const auto path = b.dir / "bare.sqlite";
  double cpuSeconds = 0;
  for (auto _ : state) {
    SQLiteDB db(path.string());
    db.exec(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-65536; "
        "CREATE VIRTUAL TABLE fts USING fts5(text, window, app, url, tokenize='trigram'); "
        "INSERT INTO fts(fts, rank) VALUES('automerge', 16); "
        "INSERT INTO fts(fts, rank) VALUES('pgsz', 8000);");
    Corpus corpus(7);
    const size_t n = docCount();
    for (size_t i = 0; i < n; i += kBatch) {
      std::vector<IndexDoc> batch;
      for (size_t k = i; k < std::min(n, i + kBatch); ++k) batch.push_back(corpus.doc(now()));
      const double made = cpuMs();
      db.exec("BEGIN");
      for (const auto& d : batch) {
        db.run("INSERT INTO fts(text, window, app, url) VALUES(?,?,?,?)",
               {d.text, d.window, d.app, d.url});
      }
      db.exec("COMMIT");
      cpuSeconds += (cpuMs() - made) / 1e3;
    }
  }
  state.counters["MB_per_cpu_s"] = b.bytes / 1e6 / cpuSeconds;
  state.counters["index_over_bare_cpu"] = b.cpuSeconds / cpuSeconds;
  std::filesystem::remove(path);
}
BENCHMARK(BM_BareFullTextBuild)->Iterations(1)->Unit(benchmark::kMillisecond);

const std::vector<std::string> kTyped = {"deployment", "presentation", "Sophie Moreau", "réunion",
                                         "dashboard"};
const std::vector<std::string> kCommon6 = {"budget", "review", "client", "status", "projet",
                                           "thanks", "server", "agenda", "weekly", "pricing"};
const std::vector<std::string> kMulti = {"budget review", "client meeting deadline",
                                         "Claire Dubois invoice", "réunion équipe demain",
                                         "deploy server database"};
const std::vector<std::string> kMisspelt = {"meetnig", "budgte", "presentaiton", "dashbaord",
                                            "camapign"};

// `count` rare terms of six letters.
std::vector<std::string> rare6(size_t count = 10) {
  std::vector<std::string> out;
  for (uint32_t i = 150000; out.size() < count; i += 997) {
    std::string w = rareWord(i);
    if (w.size() >= 6) out.push_back(w.substr(0, 6));
  }
  return out;
}

std::vector<std::string> keystrokes() {
  std::vector<std::string> out;
  for (const auto& word : kTyped) {
    for (size_t n = 2; n <= word.size(); ++n) out.push_back(word.substr(0, n));
  }
  return out;
}

void searchAll(benchmark::State& state, const std::vector<std::string>& queries) {
  built();
  Times times;
  for (auto _ : state) {
    for (const auto& q : queries) timedSearch(times, q);
  }
  report(state, times);
}

void BM_PanelTyped(benchmark::State& state) { searchAll(state, keystrokes()); }
void BM_PanelCommon6(benchmark::State& state) { searchAll(state, kCommon6); }
void BM_PanelRare6(benchmark::State& state) { searchAll(state, rare6()); }
void BM_PanelMultiWord(benchmark::State& state) { searchAll(state, kMulti); }
void BM_PanelMisspelt(benchmark::State& state) { searchAll(state, kMisspelt); }
BENCHMARK(BM_PanelTyped)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelCommon6)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelRare6)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelMultiWord)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelMisspelt)->Iterations(5)->Unit(benchmark::kMillisecond);

// The plain shape: every match joined to its document, newest first, 50 rows.
void BM_PanelVersusPlain(benchmark::State& state) {
  auto& b = built();
  SQLiteDB plain(b.index->path());
  const char* sql =
      "SELECT d.id, d.kind, d.ts, d.app, d.window, d.url, d.frame_id, d.speaker, fts.text "
      "FROM fts JOIN docs d ON d.id = fts.rowid WHERE fts MATCH ? ORDER BY d.ts DESC LIMIT 50";
  Times panel;
  Times shape;
  std::vector<std::string> queries = kCommon6;
  for (const auto& q : rare6()) queries.push_back(q);
  for (auto _ : state) {
    for (const auto& q : queries) {
      timedSearch(panel, q);
      timed(shape, [&] { plain.run(sql, {SearchIndex::matchExpr(SearchIndex::terms(q))}); });
    }
  }
  report(state, panel, "panel_");
  report(state, shape, "plain_");
  auto sum = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); };
  state.counters["plain_over_panel"] = sum(shape.wall) / sum(panel.wall);
  state.counters["p50_ratio"] = percentile(shape.wall, 0.5) / percentile(panel.wall, 0.5);
  state.counters["cpu_plain_over_panel"] = sum(shape.cpu) / sum(panel.cpu);
  state.counters["cpu_p50_ratio"] = percentile(shape.cpu, 0.5) / percentile(panel.cpu, 0.5);
}
BENCHMARK(BM_PanelVersusPlain)->Iterations(3)->Unit(benchmark::kMillisecond);

// Searches while another thread adds batches of new capture.
void BM_SearchWhileIndexing(benchmark::State& state) {
  auto& b = built();
  Times times;
  Peak wal(b.index->path() + "-wal");
  Writes writes{*b.index};
  for (auto _ : state) {
    std::atomic<bool> done = false;
    std::jthread writer([&] {
      // Slices of half an hour of busy capture, stored as the indexer's background
      // loop stores them: at its priority, a few hundred documents per write.
      Indexer::runInBackground();
      for (size_t k = 0; k < 3 * 12000 / kBatch; ++k) {
        std::vector<IndexDoc> batch;
        for (size_t i = 0; i < kBatch; ++i) batch.push_back(b.more.doc(now()));
        writes.add(batch);
      }
      done = true;
    });
    size_t i = 0;
    while (!done) timedSearch(times, kCommon6[i++ % kCommon6.size()]);
  }
  report(state, times);
  state.counters["searches"] = static_cast<double>(times.wall.size());
  state.counters["worst_batch_s"] = writes.worst;
  state.counters["wal_peak_MB"] = wal.mb();
}
BENCHMARK(BM_SearchWhileIndexing)->Iterations(1)->Unit(benchmark::kMillisecond);

// The first search after each write of new capture (the indexer writes one about
// every minute), and the same search again: what a write leaves the searches that
// follow it to do.
// 1,000 new documents, stored as the indexer stores them: on a thread of its own, at
// its priority.
void writeThrough(SearchIndex& index) {
  std::jthread writer([&] {
    Indexer::runInBackground();
    for (int k = 0; k < 2; ++k) {
      std::vector<IndexDoc> batch;
      for (size_t i = 0; i < kBatch; ++i) batch.push_back(built().more.doc(now()));
      index.add(batch);
    }
  });
}

void BM_FirstSearchAfterWrite(benchmark::State& state) {
  auto& b = built();
  auto write = [&] { writeThrough(*b.index); };
  // A write and each query once beforehand: the rounds time what every write
  // leaves, not what the first write and searches of a process do once.
  write();
  Times before;
  for (const auto& q : kCommon6) timedSearch(before, q);
  Times first;
  Times again;
  for (auto _ : state) {
    for (size_t round = 0; round < 20; ++round) {
      write();
      const std::string& q = kCommon6[round % kCommon6.size()];
      timedSearch(first, q);
      timedSearch(again, q);
    }
  }
  report(state, first, "first_");
  report(state, again, "again_");
}
BENCHMARK(BM_FirstSearchAfterWrite)->Iterations(1)->Unit(benchmark::kMillisecond);

// Reading connections as they were opened before they kept the file mapped: with a
// 64 MB page cache kept for good and no map, and (the turn before) with SQLite's own
// map of the first GB (dropped whole at the first read after each write) and a 32
// MB page cache.
SearchIndex::Readers cachedReaders() {
  return {nullptr,
          "PRAGMA query_only=1; PRAGMA temp_store=MEMORY; PRAGMA cache_size=-65536; "
          "PRAGMA mmap_size=0;",
          std::numeric_limits<int64_t>::max()};
}

SearchIndex::Readers libraryMappedReaders() {
  return {nullptr,
          "PRAGMA query_only=1; PRAGMA temp_store=MEMORY; PRAGMA cache_size=-32768; "
          "PRAGMA mmap_size=1073741824;",
          std::numeric_limits<int64_t>::max()};
}

// As now, with no bound on what the idle connections keep mapped: what the bound costs
// the searches that follow.
SearchIndex::Readers unboundedReaders() {
  SearchIndex::Readers readers = SearchIndex::mappedReaders();
  readers.idleMap = std::numeric_limits<int64_t>::max();
  return readers;
}

const std::vector<std::string> kArms = {"cache", "map", "unbounded", "now"};

std::unique_ptr<SearchIndex> indexWith(SearchIndex::Readers readers) {
  auto index = std::make_unique<SearchIndex>(built().index->path(), std::move(readers));
  index->setLog([](const std::string&) {});
  return index;
}

// The same index file searched through one index object per way of opening reading
// connections (kArms: "now" is the built index itself), each query on each in turn,
// the order turning round at every query, so that all meet the same load on a shared
// machine.
class Arms {
 public:
  Arms() {
    // The documents' stamps and the people are read once per index object.
    Times warm;
    for (SearchIndex* index : indexes_) {
      for (const auto& q : kCommon6) timedSearch(warm, q, *index);
    }
  }
  // Calls body(arm, index) for each arm.
  template <class Body>
  void inTurn(Body&& body) {
    for (size_t k = 0; k < indexes_.size(); ++k) {
      const size_t arm = (turn_ + k) % indexes_.size();
      body(arm, *indexes_[arm]);
    }
    ++turn_;
  }
  SearchIndex& operator[](size_t arm) { return *indexes_[arm]; }

 private:
  std::unique_ptr<SearchIndex> cached_ = indexWith(cachedReaders());
  std::unique_ptr<SearchIndex> mapped_ = indexWith(libraryMappedReaders());
  std::unique_ptr<SearchIndex> unbounded_ = indexWith(unboundedReaders());
  std::vector<SearchIndex*> indexes_ = {cached_.get(), mapped_.get(), unbounded_.get(),
                                        built().index.get()};
  size_t turn_ = 0;
};

// The processor-time medians and the page faults of each arm (the median and the sum
// over all searches), and how "now" (the last arm) compares with the others.
void reportArms(benchmark::State& state, const std::string& name, const std::vector<Times>& arms) {
  std::vector<double> medians;
  for (size_t arm = 0; arm < arms.size(); ++arm) {
    const std::string prefix = name + "_" + kArms[arm];
    const auto& faults = arms[arm].faults;
    medians.push_back(percentile(arms[arm].cpu, 0.5));
    state.counters[prefix + "_cpu_p50_ms"] = medians.back();
    state.counters[prefix + "_cpu_max_ms"] = percentile(arms[arm].cpu, 1.0);
    state.counters[prefix + "_faults_p50"] = percentile(faults, 0.5);
    state.counters[prefix + "_faults"] = std::accumulate(faults.begin(), faults.end(), 0.0);
  }
  for (size_t arm = 0; arm + 1 < arms.size(); ++arm) {
    state.counters[name + "_now_over_" + kArms[arm]] = medians.back() / medians[arm];
  }
}

// Every shape of the command bar's search, by name.
std::vector<std::pair<std::string, std::vector<std::string>>> shapes() {
  return {{"typed", keystrokes()},
          {"common", kCommon6},
          {"rare", rare6()},
          {"multi", kMulti},
          {"misspelt", kMisspelt}};
}

// The bare ranked full-text query of a query's terms on the index's reading
// connections: its matches ranked by bm25, nothing read of them.
void timedRanked(Times& times, const std::string& q, SearchIndex& index) {
  const std::string match = SearchIndex::matchExpr(SearchIndex::terms(q));
  timed(times, [&] {
    index.read([&](SQLiteDB& db) {
      return db.run("SELECT rowid FROM fts WHERE fts MATCH ? ORDER BY bm25(fts) LIMIT 8", {match});
    });
  });
}

// Every shape of the command bar's search in each arm, beside the bare ranked
// full-text query of the rare terms on the same reading connections (their matches
// ranked by bm25, nothing read of them).
void BM_ReadersPaired(benchmark::State& state) {
  Arms arms;
  std::map<std::string, std::vector<Times>> times;
  std::vector<Times> ranked(kArms.size());
  for (auto _ : state) {
    for (const auto& [name, queries] : shapes()) {
      auto& byArm = times.try_emplace(name, kArms.size()).first->second;
      for (const auto& q : queries) {
        arms.inTurn([&](size_t arm, SearchIndex& index) { timedSearch(byArm[arm], q, index); });
      }
    }
    for (const auto& q : rare6()) {
      arms.inTurn([&](size_t arm, SearchIndex& index) { timedRanked(ranked[arm], q, index); });
    }
  }
  for (const auto& [name, byArm] : times) reportArms(state, name, byArm);
  reportArms(state, "bm25", ranked);
  for (size_t arm = 0; arm < kArms.size(); ++arm) {
    state.counters["rare_" + kArms[arm] + "_over_bm25"] =
        percentile(times["rare"][arm].cpu, 0.5) / percentile(ranked[arm].cpu, 0.5);
  }
}
BENCHMARK(BM_ReadersPaired)->Iterations(10)->Unit(benchmark::kMillisecond);

// The first search after a write and the same search again in each arm; beside
// them, right after, a search of another query (the first search after a write is
// of a new query too), with no write between: what the first search takes beyond
// that is what the write costs it. Each round writes and searches three times
// through one index object, then the next (a write through any object is one for
// all of them).
void BM_ReadersPairedFirstSearch(benchmark::State& state) {
  Arms arms;
  std::vector<Times> fresh(kArms.size());
  std::vector<Times> first(kArms.size());
  std::vector<Times> again(kArms.size());
  size_t round = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < 30; ++k, ++round) {
      // Each query searched as often first after a write as with no write before.
      const std::string& written = kCommon6[round % kCommon6.size()];
      const std::string& unwritten = kCommon6[(round + 1) % kCommon6.size()];
      arms.inTurn([&](size_t arm, SearchIndex& index) {
        writeThrough(index);
        timedSearch(first[arm], written, index);
        timedSearch(again[arm], written, index);
        timedSearch(fresh[arm], unwritten, index);
      });
    }
  }
  reportArms(state, "fresh", fresh);
  reportArms(state, "first", first);
  reportArms(state, "again", again);
  for (size_t arm = 0; arm < kArms.size(); ++arm) {
    const double p50 = percentile(first[arm].cpu, 0.5);
    state.counters[kArms[arm] + "_first_over_again"] = p50 / percentile(again[arm].cpu, 0.5);
    state.counters[kArms[arm] + "_first_over_fresh"] = p50 / percentile(fresh[arm].cpu, 0.5);
  }
}
BENCHMARK(BM_ReadersPairedFirstSearch)->Iterations(1)->Unit(benchmark::kMillisecond);

// A figure of /proc/self/status in MB ("RssAnon", "RssFile").
double statusMb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key + ":")) return std::stod(line.substr(key.size() + 1)) / 1e3;
  }
  return 0;
}

// The pages of the file at `path` resident in the process's maps of it, in MB (added up
// over its maps in /proc/self/smaps): all of them ("Rss"), and those mapped 2 MB at a
// time ("FilePmdMapped": a large page of the system's file cache mapped whole).
struct Mapped {
  double rss = 0;
  double pmd = 0;
};

Mapped mappedMb(const std::string& path) {
  std::ifstream smaps("/proc/self/smaps");
  Mapped kb;
  bool ofPath = false;
  for (std::string line; std::getline(smaps, line);) {
    // A map's first line: its addresses, permissions, offset, device, inode and path.
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      ofPath = line.ends_with(" " + path);
    } else if (ofPath && line.starts_with("Rss:")) {
      kb.rss += std::stod(line.substr(4));
    } else if (ofPath && line.starts_with("FilePmdMapped:")) {
      kb.pmd += std::stod(line.substr(14));
    }
  }
  return {kb.rss / 1e3, kb.pmd / 1e3};
}

// The reading connections of an arm, on an index object of their own (kArms).
std::unique_ptr<SearchIndex> armIndex(size_t arm) {
  return indexWith(std::vector{cachedReaders(), libraryMappedReaders(), unboundedReaders(),
                               SearchIndex::mappedReaders()}[arm]);
}

// Longer than the reading connections of the index wait, unused, before their maps are
// brought within their bound.
constexpr auto kIdleWait = SearchIndex::kIdleAfter + std::chrono::seconds(5);

// Four reads at once, each the documents matching a common term, on a connection of
// its own (each holds it until all four read).
void fourReadsAtOnce(SearchIndex& index) {
  constexpr int kReads = 4;
  std::latch allReading(kReads);
  std::vector<std::jthread> reads;
  for (int r = 0; r < kReads; ++r) {
    reads.emplace_back([&, r] {
      index.read([&](SQLiteDB& db) {
        db.run("SELECT d.window FROM fts JOIN docs d ON d.id = fts.rowid WHERE fts MATCH ?",
               {SearchIndex::matchExpr({kCommon6[static_cast<size_t>(r)]})});
        allReading.arrive_and_wait();
        return 0;
      });
    });
  }
}

// Four reads at once, then what the reading connections keep once idle (no read for
// longer than the idle time): their page caches by SQLite's count, what they map, and
// the heap the process holds beyond what it held before. The argument is the arm
// (kArms).
void BM_ReadersIdleMemory(benchmark::State& state) {
  const auto arm = static_cast<size_t>(state.range(0));
  auto index = armIndex(arm);
  index->read([](SQLiteDB&) { return 0; });
  const size_t heldBefore = ::mallinfo2().uordblks;
  const double anonBefore = statusMb("RssAnon");
  const double fileBefore = statusMb("RssFile");
  for (auto _ : state) fourReadsAtOnce(*index);
  std::this_thread::sleep_for(kIdleWait);
  state.SetLabel(kArms[arm]);
  state.counters["idle_cache_MB"] = static_cast<double>(index->idleCache()) / 1e6;
  state.counters["idle_map_MB"] = static_cast<double>(index->idleMap()) / 1e6;
  state.counters["heap_held_MB"] =
      (static_cast<double>(::mallinfo2().uordblks) - static_cast<double>(heldBefore)) / 1e6;
  // Resident memory gained: private (the heap) and of files (the index's pages as
  // mapped, shared with the system's file cache and given up under pressure).
  state.counters["rss_anon_MB"] = statusMb("RssAnon") - anonBefore;
  state.counters["rss_file_MB"] = statusMb("RssFile") - fileBefore;
}
BENCHMARK(BM_ReadersIdleMemory)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

// Every query of every shape once, one after another, on an index object of its own:
// the resident pages of files the process gained by the time the reading connection
// is idle again (what a process monitor counts: the index's pages as mapped, shared
// with the system's file cache), the most and the median after one search. The
// argument is the arm (kArms).
void BM_ReadersResident(benchmark::State& state) {
  const auto arm = static_cast<size_t>(state.range(0));
  auto index = armIndex(arm);
  const double fileBefore = statusMb("RssFile");
  std::vector<double> gained;
  Times times;
  for (auto _ : state) {
    for (const auto& [name, queries] : shapes()) {
      for (const auto& q : queries) {
        timedSearch(times, q, *index);
        gained.push_back(statusMb("RssFile") - fileBefore);
      }
    }
  }
  state.SetLabel(kArms[arm]);
  state.counters["rss_file_MB"] = gained.back();
  state.counters["rss_file_max_MB"] = percentile(gained, 1.0);
  state.counters["rss_file_p50_MB"] = percentile(gained, 0.5);
  report(state, times);
}
BENCHMARK(BM_ReadersResident)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

// The reading connections of BM_SearchSession: as the application opens them, or, with
// TIDEWELL_BENCH_UNBOUNDED set, with no bound on what idle ones keep mapped (only the
// bound's value differs; every read takes the same path). A run of each, started at
// the same moment, compares the engine with and without the bound under the same load.
// As the application's, telling `letGo` when each idle connection has let go of its map's
// stretches past the bound.
SearchIndex::Readers sessionReaders(std::atomic<Steady::time_point>& letGo) {
  SearchIndex::Readers readers =
      std::getenv("TIDEWELL_BENCH_UNBOUNDED") ? unboundedReaders() : SearchIndex::mappedReaders();
  readers.release = [&letGo](SQLiteDB& db, int64_t stretches) {
    db.releaseMap(stretches);
    letGo = Steady::now();
  };
  return readers;
}

// TIDEWELL_BENCH_SESSIONS sets the number of BM_SearchSession's sessions.
int64_t sessionCount() {
  const char* raw = std::getenv("TIDEWELL_BENCH_SESSIONS");
  const long value = raw ? std::atol(raw) : 0;
  return value > 0 ? value : 3;
}

// Reads the file at `path` from end to end, as a backup or `cat` reads it, once its
// pages left the system's file cache (as those of a file written long ago have; the
// copy's writing left them there in small pages): the cache then holds it in large
// pages. A child process does it, as closing a descriptor of the file here would give up
// the locks the connections hold on it.
void readThrough(const std::string& path) {
  const char* name = path.c_str();
  const pid_t child = ::fork();
  if (child == 0) {
    char buffer[256 << 10];
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    bool ok =
        fd >= 0 && ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ssize_t got = 1;
    while (ok && got > 0) got = ::read(fd, buffer, sizeof buffer);
    ::_exit(ok && got == 0 ? 0 : 1);
  }
  int status = 1;
  if (child < 0 || ::waitpid(child, &status, 0) != child || status != 0)
    std::fprintf(stderr, "could not read %s through\n", name);
}

// The queries of a search session, 40 of each shape, none twice: as many words as a
// user looks up in a while, so that one pass maps more of the file than the idle bound
// (at 1 M documents, some 2.2 GB).
std::vector<std::pair<std::string, std::vector<std::string>>> sessionShapes() {
  constexpr size_t kEach = 40;
  std::vector<std::string> common;
  for (const auto& word : kEnglish) {
    if (word.size() >= 5 && common.size() < kEach) common.push_back(word);
  }
  std::vector<std::string> multi;
  std::vector<std::string> misspelt;
  for (size_t i = 0; i < kEach; ++i) {
    multi.push_back(common[i] + " " + common[(i + 7) % kEach]);
    std::string swapped = common[i];
    std::swap(swapped[2], swapped[3]);
    misspelt.push_back(swapped);
  }
  auto typed = keystrokes();
  typed.resize(kEach);
  return {{"typed", typed},
          {"common", common},
          {"rare", rare6(kEach)},
          {"multi", multi},
          {"misspelt", misspelt}};
}

// Sessions of the command bar's search on an index object of their own: each 200
// searches one at a time (sessionShapes), the shapes in turn (each rare term followed by
// its bare ranked query), then four reads at once, then no read for the idle time, then
// one search (the probe: as soon as the idle maps are seen letting go, 31 s after the
// reads at the latest), then no read for longer than the idle time again.
// Per shape, the searching thread's processor time (median and sum), page faults
// and system time, and the same over all searches; the process's page faults and system
// time over the sessions (the reads at once and whatever lets maps go included), and
// its system time over the reads at once and over the idle times alone; each probe's
// elapsed, processor and system time; the most the idle connections kept mapped right
// after the searches, after the reads at once and once idle, and the file resident in the
// process once idle, beyond what it held before the index object read anything; and, in
// each session, when the probe began, when the give-back was seen to begin and was over,
// and the index file's pages resident in the process's maps of it 35 s after the reads
// at once and 35 s after the probe, the process's system time over the idle times, and
// its descriptors on the index's files at the session's end (and before the first).
void BM_SearchSession(benchmark::State& state) {
  std::atomic<Steady::time_point> letGo{};
  auto index = indexWith(sessionReaders(letGo));
  if (std::getenv("TIDEWELL_BENCH_READ_THROUGH")) readThrough(index->path());
  const double fileBefore = statusMb("RssFile");
  const Mapped mappedBefore = mappedMb(index->path());
  // The index file's pages resident in its maps beyond those before, in MB.
  auto mapped = [&] {
    const Mapped now = mappedMb(index->path());
    return Mapped{now.rss - mappedBefore.rss, now.pmd - mappedBefore.pmd};
  };
  // The documents' stamps and the people are read once per index object.
  Times warm;
  for (const auto& q : kCommon6) timedSearch(warm, q, *index);
  const auto all = sessionShapes();
  const double descriptorsBefore = testkit::descriptorsOn(index->path());
  std::map<std::string, Times> times;
  Times ranked;
  double searchesMap = 0;
  double sessionMap = 0;
  double idleMap = 0;
  double idleFile = 0;
  double readsSys = 0;  // ms, the process's over the reads at once
  double idleSys = 0;   // and over the idle times
  Times probes;
  std::vector<Mapped> mappedIdle;   // 35 s after the reads at once
  std::vector<Mapped> mappedProbe;  // and after the probe
  std::vector<double> probeAt;      // s after the reads at once
  // When the give-back was seen to begin (0: not before the probe) and was over, s after
  // the reads at once.
  std::vector<std::pair<double, double>> givenBack;
  std::vector<double> idleSysEach;     // ms
  std::vector<double> descriptorsEnd;  // at each session's end
  const Usage started = usage(RUSAGE_SELF);
  for (auto _ : state) {
    for (size_t n = 0; n < 200; ++n) {
      const auto& [name, queries] = all[n % all.size()];
      const std::string& q = queries[(n / all.size()) % queries.size()];
      timedSearch(times[name], q, *index);
      if (name == "rare") timedRanked(ranked, q, *index);
    }
    searchesMap = std::max(searchesMap, static_cast<double>(index->idleMap()) / 1e6);
    const Usage reading = usage(RUSAGE_SELF);
    fourReadsAtOnce(*index);
    sessionMap = std::max(sessionMap, static_cast<double>(index->idleMap()) / 1e6);
    const Usage idle = usage(RUSAGE_SELF);
    const auto read = Steady::now();
    auto since = [&] { return std::chrono::duration<double>(Steady::now() - read).count(); };
    // The probe: one search as soon as the give-back is seen under way (the file resident
    // in the process fell by 8 MB), 31 s after the reads at once at the latest (without
    // the bound, always then); then the end of the give-back (its last map let go).
    std::this_thread::sleep_until(read + SearchIndex::kIdleAfter);
    const double resident = statusMb("RssFile");
    const auto latest = read + SearchIndex::kIdleAfter + std::chrono::seconds(1);
    double begun = 0;
    while (begun == 0 && Steady::now() < latest) {
      if (statusMb("RssFile") < resident - 8) begun = since();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    probeAt.push_back(since());
    timedSearch(probes, kCommon6[probes.wall.size() % kCommon6.size()], *index);
    const auto probed = Steady::now();
    std::this_thread::sleep_until(read + kIdleWait);
    const Steady::time_point over = letGo;
    givenBack.emplace_back(begun,
                           over > read ? std::chrono::duration<double>(over - read).count() : 0);
    mappedIdle.push_back(mapped());
    std::this_thread::sleep_until(probed + kIdleWait);
    readsSys += idle.sysMs - reading.sysMs;
    idleSysEach.push_back(usage(RUSAGE_SELF).sysMs - idle.sysMs);
    idleSys += idleSysEach.back();
    idleMap = std::max(idleMap, static_cast<double>(index->idleMap()) / 1e6);
    idleFile = std::max(idleFile, statusMb("RssFile") - fileBefore);
    mappedProbe.push_back(mapped());
    descriptorsEnd.push_back(testkit::descriptorsOn(index->path()));
  }
  const Usage ended = usage(RUSAGE_SELF);
  state.SetLabel(std::getenv("TIDEWELL_BENCH_UNBOUNDED") ? "unbounded" : "bound");
  auto sum = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); };
  Times every;
  for (auto& [name, t] : times) {
    state.counters[name + "_cpu_p50_ms"] = percentile(t.cpu, 0.5);
    state.counters[name + "_cpu_ms"] = sum(t.cpu);
    state.counters[name + "_faults"] = sum(t.faults);
    state.counters[name + "_sys_ms"] = sum(t.sys);
    for (auto [to, from] :
         {std::pair{&every.cpu, &t.cpu}, {&every.faults, &t.faults}, {&every.sys, &t.sys}}) {
      to->insert(to->end(), from->begin(), from->end());
    }
  }
  state.counters["all_cpu_ms"] = sum(every.cpu);
  state.counters["all_faults"] = sum(every.faults);
  state.counters["all_sys_ms"] = sum(every.sys);
  state.counters["bm25_cpu_p50_ms"] = percentile(ranked.cpu, 0.5);
  state.counters["rare_over_bm25"] =
      percentile(times["rare"].cpu, 0.5) / percentile(ranked.cpu, 0.5);
  state.counters["process_faults"] = ended.faults - started.faults;
  state.counters["process_sys_ms"] = ended.sysMs - started.sysMs;
  state.counters["reads_sys_ms"] = readsSys;
  state.counters["idle_sys_ms"] = idleSys;
  state.counters["searches_map_MB"] = searchesMap;
  state.counters["session_map_MB"] = sessionMap;
  state.counters["idle_map_MB"] = idleMap;
  state.counters["idle_rss_file_MB"] = idleFile;
  state.counters["descriptors_before"] = descriptorsBefore;
  for (size_t i = 0; i < probes.wall.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    state.counters["probe" + n + "_wall_ms"] = probes.wall[i];
    state.counters["probe" + n + "_cpu_ms"] = probes.cpu[i];
    state.counters["probe" + n + "_sys_ms"] = probes.sys[i];
    state.counters["probe" + n + "_at_s"] = probeAt[i];
    state.counters["give_back" + n + "_begun_s"] = givenBack[i].first;
    state.counters["give_back" + n + "_over_s"] = givenBack[i].second;
    state.counters["mapped" + n + "_idle_MB"] = mappedIdle[i].rss;
    state.counters["mapped" + n + "_idle_2MB_MB"] = mappedIdle[i].pmd;
    state.counters["mapped" + n + "_probe_MB"] = mappedProbe[i].rss;
    state.counters["mapped" + n + "_probe_2MB_MB"] = mappedProbe[i].pmd;
    state.counters["idle" + n + "_sys_ms"] = idleSysEach[i];
    state.counters["descriptors" + n] = descriptorsEnd[i];
  }
}
BENCHMARK(BM_SearchSession)->Iterations(sessionCount())->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tidewell
