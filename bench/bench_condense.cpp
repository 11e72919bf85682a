// Condensing a window: a synthetic but realistic 3-hour window of about 30,000
// screen rows across 40 places (chat threads, mail, editors, terminals, browsers),
// 8,000 audio rows with two calls and 2,400 UI events becomes a timeline. The
// "largest" case gives every screen row the long texts the harvest allows; the "long
// field" ones are 80 rows each, one of whose fields holds 1.5 MB.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/bounds.h"
#include "common/json_io.h"
#include "condenser/condenser_text.h"
#include "condenser/meetings.h"
#include "recorder/screenpipe_client.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using tidewell::Date;
using tidewell::RawRow;

const Date kFrom = *tidewell::Clock::parse("2026-03-04T09:00:00Z");
const Date kTo = kFrom + std::chrono::hours(3);

const std::vector<std::string> kWords = {
    "the",     "review",   "deck",    "budget",   "release", "customer", "numbers", "send",
    "before",  "Thursday", "meeting", "draft",    "please",  "update",   "team",    "plan",
    "quarter", "launch",   "notes",   "question", "check",   "after",    "lunch",   "migration",
    "tests",   "failing",  "server",  "build",    "invoice", "contract", "legal",   "design",
    "slides",  "feedback", "réunion", "demain",   "projet",  "équipe",   "données", "fichier"};
const std::vector<std::string> kPeople = {"Kevin Osei", "Ana Lopez",    "Léa Martin",
                                          "Tom Berg",   "Marie Dupont", "Sam Lee"};

class Day {
 public:
  Day(size_t screenRows, size_t lineChars) : lineChars_(lineChars) {
    makePlaces();
    makeScreen(screenRows);
    makeAudio();
    makeUi();
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const RawRow& a, const RawRow& b) { return a.date < b.date; });
  }
  std::vector<RawRow> take() && { return std::move(rows_); }

 private:
  enum class Kind { chat, mail, editor, terminal, browser };
  struct Place {
    Kind kind;
    std::string app;
    std::string window;
    std::string url;
    std::vector<std::string> doc;  // the place's text, line by line
    size_t scroll = 0;
  };

  std::string sentence(size_t words) {
    std::string s;
    for (size_t i = 0; i < words; ++i) s += (i ? " " : "") + kWords[rng_() % kWords.size()];
    s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
  }
  std::string line() { return sentence(lineChars_ / 7 + rng_() % 6); }

  void add(Kind kind, std::string app, std::string window, std::string url, size_t lines) {
    Place p{kind, std::move(app), std::move(window), std::move(url), {}, 0};
    for (size_t i = 0; i < lines; ++i) p.doc.push_back(line());
    places_.push_back(std::move(p));
  }

  void makePlaces() {
    for (int i = 0; i < 8; ++i) {
      add(Kind::chat, "Slack",
          i < 4 ? "#team-" + std::to_string(i) + " - Acme" : kPeople[i % 4] + " (DM)", "", 0);
    }
    for (int i = 0; i < 6; ++i) add(Kind::mail, "Thunderbird", "Re: " + sentence(4), "", 60);
    for (int i = 0; i < 10; ++i) {
      add(Kind::editor, "Code", "file" + std::to_string(i) + ".cpp - tidewell - Visual Studio Code",
          "", 400);
    }
    for (int i = 0; i < 6; ++i)
      add(Kind::terminal, "gnome-terminal-server", "marie@laptop: ~", "", 0);
    const char* sites[] = {"docs.example.com", "wiki.acme.test", "news.example.org",
                           "github.com",       "chatgpt.com",    "calendar.google.com",
                           "jira.acme.test",   "figma.com",      "stackoverflow.com",
                           "web.whatsapp.com"};
    for (int i = 0; i < 10; ++i) {
      add(Kind::browser, i % 2 ? "Firefox" : "Google Chrome", sentence(3) + " - Google Chrome",
          std::string("https://") + sites[i] + "/page/" + std::to_string(i), 300);
    }
  }

  std::string screenText(Place& p, double t) {
    std::string text = "File Edit View Window Help\n";
    switch (p.kind) {
      case Kind::chat: {
        text += "Channels\n#general\n#random\n#team-0\n#team-1\nDirect messages\n";
        while (p.doc.size() < 12 + static_cast<size_t>(t / 120)) {
          p.doc.push_back(kPeople[rng_() % kPeople.size()] + " " + std::to_string(9 + t / 3600) +
                          ":" + std::to_string(10 + rng_() % 50));
          p.doc.push_back(line());
        }
        for (size_t i = p.doc.size() - 24; i < p.doc.size(); ++i) text += p.doc[i] + "\n";
        break;
      }
      case Kind::terminal: {
        p.doc.push_back("marie@laptop:~/tidewell$ cmake --build build -j8");
        p.doc.push_back("[ " + std::to_string(rng_() % 100) + "%] Building CXX object " +
                        sentence(2) + ".cpp.o");
        if (rng_() % 200 == 0)
          p.doc.push_back("export TOKEN=sk-ant-api03-EXAMPLEexample0123456789EXAMPLEexample0123");
        const size_t from = p.doc.size() > 30 ? p.doc.size() - 30 : 0;
        for (size_t i = from; i < p.doc.size(); ++i) text += p.doc[i] + "\n";
        break;
      }
      default: {
        if (rng_() % 10 == 0) p.scroll = (p.scroll + 1 + rng_() % 5) % (p.doc.size() - 30);
        for (size_t i = p.scroll; i < p.scroll + 30; ++i) text += p.doc[i] + "\n";
        break;
      }
    }
    return text;
  }

  void makeScreen(size_t count) {
    const double step = 10800.0 / static_cast<double>(count);
    size_t made = 0;
    int64_t frame = 1;
    while (made < count) {
      Place& p = places_[rng_() % places_.size()];
      const size_t visit = std::min<size_t>(count - made, 40 + rng_() % 500);
      focusAt_.push_back({made * step, &p});
      for (size_t i = 0; i < visit; ++i, ++made) {
        const double t = static_cast<double>(made) * step;
        RawRow r;
        r.kind = RawRow::Kind::screen;
        r.date = kFrom + milliseconds(static_cast<int64_t>(t * 1000));
        r.app = p.app;
        r.window = p.window;
        r.url = p.url;
        r.frameID = frame++;
        r.textSource = "ocr";
        r.text = screenText(p, t);
        rows_.push_back(std::move(r));
      }
    }
  }

  void makeAudio() {
    for (int i = 0; i < 8000; ++i) {
      RawRow r;
      r.kind = RawRow::Kind::audio;
      r.date = kFrom + milliseconds(i * 1350);
      r.app = "Conversation";
      r.text = i % 9 == 0 ? "yeah" : sentence(6 + rng_() % 14);
      r.device = i % 3 == 0 ? "input" : "output";
      rows_.push_back(std::move(r));
    }
  }

  void makeUi() {
    size_t made = 0;
    for (const auto& [t, place] : focusAt_) {
      rows_.push_back(ui(t, "window_focus", place->app, place->window, ""));
      ++made;
    }
    for (size_t i = 0; made < 2400; ++i, ++made) {
      const auto& [t, place] = focusAt_[i % focusAt_.size()];
      const bool typing = i % 3 != 0;
      rows_.push_back(ui(t + 5 + static_cast<double>(i % 50), typing ? "text" : "click", place->app,
                         "", typing ? sentence(5 + i % 8) : ""));
    }
  }

  static RawRow ui(double t, std::string type, std::string app, std::string window,
                   std::string text) {
    RawRow r;
    r.kind = RawRow::Kind::ui;
    r.date = kFrom + milliseconds(static_cast<int64_t>(t * 1000));
    r.eventType = std::move(type);
    r.app = std::move(app);
    r.window = std::move(window);
    r.text = std::move(text);
    return r;
  }

  size_t lineChars_;
  std::mt19937 rng_{20260304};
  std::vector<Place> places_;
  std::vector<std::pair<double, Place*>> focusAt_;
  std::vector<RawRow> rows_;
};

// A line of /proc/self/status in MB ("VmRSS", "VmHWM"), or 0.
double statusMB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0;
}

// Starts a new peak of resident memory ("VmHWM") at the current size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

size_t textBytes(const std::vector<RawRow>& rows) {
  size_t n = 0;
  for (const auto& r : rows) n += r.text.size();
  return n;
}

// Each iteration condenses a fresh copy of the day, handed over as the detection
// pass hands over its harvest; making the day is not timed, and leaves the heap warm
// as a harvest does. Memory is measured on one more, untimed run that starts from a
// trimmed heap: the resident size before condensing (the day's rows) and its peak
// while condensing.
void condense(benchmark::State& state, size_t lineChars) {
  tidewell::Condenser c;
  c.ownNames = {"marie", "dupont"};
  const std::vector<tidewell::MeetingInfo> calls = {
      {812, kFrom + seconds(1800), kFrom + seconds(3600), "zoom.us", "Weekly sync"},
      {813, kFrom + seconds(7200), kFrom + seconds(9000), "Google Meet", "Roadmap"}};
  size_t rows = 0;
  size_t bytes = 0;
  size_t segments = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<RawRow> day = Day(30000, lineChars).take();
    rows = day.size();
    bytes = textBytes(day);
    state.ResumeTiming();
    tidewell::Timeline t = c.condense(std::move(day), kFrom, kTo, calls);
    segments = t.segments.size();
    benchmark::DoNotOptimize(t);
  }
  std::vector<RawRow> day = Day(30000, lineChars).take();
  malloc_trim(0);  // what making the day left behind is not the day
  const double inputMB = statusMB("VmRSS");
  resetPeak();
  benchmark::DoNotOptimize(c.condense(std::move(day), kFrom, kTo, calls));
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["text_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows * state.iterations()),
                                                benchmark::Counter::kIsRate);
  state.counters["input_MB"] = inputMB;           // resident before condensing
  state.counters["peak_MB"] = statusMB("VmHWM");  // resident at most while condensing
}

// About 1.5 KB of screen text a row.
void CondenseTypical(benchmark::State& state) { condense(state, 40); }
// About 6 KB of screen text a row: the long texts a harvest may bring back.
void CondenseLargest(benchmark::State& state) { condense(state, 180); }

// 80 rows made from /search items as a harvest makes its rows (their texts asked for
// as the harvest asks), then condensed, one field of each holding 1.5 MB: any text of a
// screen row, a UI event or an audio row that a rule reads. Peak memory is resident at
// most while normalising and condensing, the items (some 126 MB) included.
struct LongField {
  const char* name;
  const char* type;  // the item's type
  const char* key;   // the field of its content that holds 1.5 MB
};
constexpr LongField kLongFields[] = {
    {"screen_window", "OCR", "window_name"},
    {"screen_app", "OCR", "app_name"},
    {"screen_url", "OCR", "browser_url"},
    {"screen_text", "OCR", "text"},
    {"screen_text_source", "OCR", "text_source"},
    {"ui_window", "UI", "window_title"},
    {"ui_app", "UI", "app_name"},
    {"ui_text", "UI", "text_content"},
    {"ui_event_type", "UI", "event_type"},
    {"audio_transcription", "Audio", "transcription"},
    {"audio_device", "Audio", "device_type"},
    {"audio_speaker", "Audio", "speaker"},
};

tidewell::Json longFieldItem(const LongField& field, int i, const std::string& value) {
  const std::string n = std::to_string(i);
  tidewell::Json content = {{"timestamp", tidewell::Clock::isoPlain(kFrom + seconds(60 * i))}};
  if (std::string_view(field.type) == "Audio") {
    content.update({{"transcription", "the review of the budget " + n},
                    {"device_type", "output"},
                    {"speaker", {{"name", "Ana Lopez"}}}});
  } else if (std::string_view(field.type) == "UI") {
    content.update({{"app_name", "Firefox"},
                    {"window_title", "Budget review " + n},
                    {"text_content", "the review of the budget " + n},
                    {"event_type", "window_focus"}});
  } else {
    content.update({{"app_name", "Firefox"},
                    {"window_name", "Budget review " + n},
                    {"browser_url", "https://docs.example.test/budget/" + n},
                    {"text", "the review of the budget " + n},
                    {"text_source", "ocr"},
                    {"frame_id", i + 1}});
  }
  const std::string held = n + " " + value;
  if (std::string_view(field.key) == "speaker")
    content["speaker"] = {{"name", held}};
  else if (std::string_view(field.key) == "browser_url")
    content["browser_url"] = "https://docs.example.test/view?q=" + held;
  else
    content[field.key] = held;
  return {{"type", field.type}, {"content", content}};
}

void CondenseLongField(benchmark::State& state, const LongField& field) {
  std::string value;
  for (size_t i = 0; value.size() < 1'500'000; ++i) value += kWords[i % kWords.size()] + " - ";
  std::vector<tidewell::Json> items;
  for (int i = 0; i < 80; ++i) items.push_back(longFieldItem(field, i, value));
  std::string().swap(value);
  const int64_t maxChars = std::string_view(field.type) == "UI"
                               ? tidewell::Bound::kUiEventTextChars
                               : tidewell::Bound::kCapturedTextChars;
  malloc_trim(0);
  const double inputMB = statusMB("VmRSS");
  resetPeak();
  size_t segments = 0;
  for (auto _ : state) {
    std::vector<RawRow> rows;
    for (const tidewell::Json& item : items)
      rows.push_back(*tidewell::ScreenpipeClient::normalize(item, static_cast<size_t>(maxChars)));
    tidewell::Condenser c;
    tidewell::Timeline t = c.condense(std::move(rows), kFrom, kTo, {});
    segments = t.segments.size();
    benchmark::DoNotOptimize(t);
  }
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["input_MB"] = inputMB;  // resident with the items read
  // Resident at most while normalising and condensing.
  state.counters["peak_MB"] = statusMB("VmHWM");
}

BENCHMARK(CondenseTypical)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CondenseLargest)->Unit(benchmark::kMillisecond)->Iterations(2);

[[maybe_unused]] const bool kLongFieldsRegistered = [] {
  for (const LongField& field : kLongFields) {
    benchmark::RegisterBenchmark(
        (std::string("CondenseLongField/") + field.name).c_str(),
        [&field](benchmark::State& state) { CondenseLongField(state, field); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  return true;
}();

}  // namespace
