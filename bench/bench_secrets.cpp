// Masking captured text: the secret scan and the personal-data mask run over every
// captured row before it is stored, indexed or sent.
#include <benchmark/benchmark.h>

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "ask/ask_prompts.h"
#include "common/redact.h"
#include "common/secrets.h"

namespace {

constexpr size_t kTotalBytes = 1 << 20;

// Pieces of what a screen recorder reads: prose in two languages, code, terminal
// output, URLs, a mail header, dates, amounts, and now and then a credential.
const std::vector<std::string>& pieces() {
  static const std::vector<std::string> list = {
      "Hi team, following up on yesterday's review: the task-manager rollout moves to next "
      "sprint. Léa will send the updated deck by Friday; please add your comments before then.\n",
      "Bonjour à tous, la réunion de 14:30 est déplacée au 15/03/2026. Merci de confirmer votre "
      "présence avant jeudi. Le budget prévu reste de 12 345 678 € pour l'année.\n",
      "func loadConfig(path string) (*Config, error) {\n  data, err := os.ReadFile(path)\n  if "
      "err != nil {\n    return nil, fmt.Errorf(\"read %s: %w\", path, err)\n  }\n  var c Config\n"
      "  return &c, json.Unmarshal(data, &c)\n}\n",
      "const token = await getToken();\nconst headers = { 'Content-Type': 'application/json' };\n"
      "for (const key of Object.keys(settings)) { console.log(key, settings[key]); }\n",
      "https://github.com/example/project/pull/4821/files?diff=split#discussion_r1520\n"
      "https://docs.example.com/guide/authentication#keys and https://www.example.org/a/b?c=d\n",
      "$ git log --oneline -3\n4f2c1ab Fix the retry loop\n9e8d7c6 Add the monkey: patch note\n"
      "$ cargo build --release\n   Compiling tidewell v0.1.0 (/home/me/src/tidewell)\n",
      "From: Jean Dupont <jean.dupont@example.fr>\nTo: team@example.com\nSubject: Re: budget "
      "2026 - call me at 06 12 34 56 78\nDate: Mon, 02 Mar 2026 14:03:00 +0100\n",
      "Order #4815162342 shipped on 2026-03-02. Total: 1 250,00 € incl. VAT (20 %). Tracking "
      "number 1Z 999 AA1 01 2345 6784. Questions? +33 1 23 45 67 89.\n",
      "Version 1.14.2 released. Changelog: improved password reset flow, fixed basic auth "
      "fallback, the bearer of bad news is the cache. Authorization is now checked twice.\n",
      "export OPENAI_API_KEY=sk-proj-EXAMPLEexampleEXAMPLEexample0123456789\n"
      "curl -H 'Authorization: Bearer EXAMPLEexample0123456789EXAMPLE' "
      "https://api.example.com/v1\n",
      "DATABASE_URL=postgres://app:EXAMPLEpass99@db.internal.example.com:5432/app\n"
      "password: Tr0ub4dor&3\n",
  };
  return list;
}

// Rows of captured text, about 1 MB in all; credentials in one row of eight.
std::vector<std::string> capturedRows() {
  std::vector<std::string> rows;
  const auto& all = pieces();
  const size_t plain = all.size() - 2;
  size_t total = 0;
  for (size_t i = 0; total < kTotalBytes; ++i) {
    std::string row;
    for (size_t k = 0; k < 12; ++k) row += all[(i * 7 + k * 3) % plain];
    if (i % 8 == 0) row += all[plain + (i / 8) % 2];
    total += row.size();
    rows.push_back(std::move(row));
  }
  return rows;
}

// One long document of prose, mail and figures, about 1 MB, with a credential
// every 200 kB or so.
std::string longDocument() {
  const auto& all = pieces();
  const size_t prose[] = {0, 1, 6, 7, 8};
  std::string text;
  for (size_t i = 0; text.size() < kTotalBytes; ++i) {
    text += all[prose[i % std::size(prose)]];
    if (i % 1000 == 500) text += all[all.size() - 2 + (i / 1000) % 2];
  }
  return text;
}

void scanOneText(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(tidewell::Secrets::scan(text).count);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_SecretsScanRows(benchmark::State& state) {
  const std::vector<std::string> rows = capturedRows();
  size_t bytes = 0;
  for (const auto& r : rows) bytes += r.size();
  for (auto _ : state) {
    int count = 0;
    for (const auto& r : rows) count += tidewell::Secrets::scan(r).count;
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SecretsScanRows)->Unit(benchmark::kMillisecond);

// The rows above joined into one text.
void BM_SecretsScanOneText(benchmark::State& state) {
  std::string text;
  for (const auto& r : capturedRows()) text += r;
  scanOneText(state, text);
}
BENCHMARK(BM_SecretsScanOneText)->Unit(benchmark::kMillisecond);

void BM_SecretsScanOneDocument(benchmark::State& state) { scanOneText(state, longDocument()); }
BENCHMARK(BM_SecretsScanOneDocument)->Unit(benchmark::kMillisecond);

void BM_RedactPiiRows(benchmark::State& state) {
  const std::vector<std::string> rows = capturedRows();
  size_t bytes = 0;
  for (const auto& r : rows) bytes += r.size();
  for (auto _ : state) {
    for (const auto& r : rows) benchmark::DoNotOptimize(tidewell::Redact::pii(r));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_RedactPiiRows)->Unit(benchmark::kMillisecond);

// The rows above joined into one text, as a long capture or a prompt is masked.
void BM_RedactPiiOneText(benchmark::State& state) {
  std::string text;
  for (const auto& r : capturedRows()) text += r;
  for (auto _ : state) benchmark::DoNotOptimize(tidewell::Redact::pii(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RedactPiiOneText)->Unit(benchmark::kMillisecond);

// `unit` repeated to `bytes`: one long run of digits and separators.
std::string repeated(std::string_view unit, size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += unit;
  text.resize(bytes);
  return text;
}

// The lengths of the runs: 16 kB, 32 kB and 200 kB.
void runLengths(benchmark::internal::Benchmark* b) {
  b->Arg(16 << 10)->Arg(32 << 10)->Arg(200 << 10)->Unit(benchmark::kMillisecond);
}

// Phone numbers back to back, as a pasted list or a table read as one line.
void BM_RedactPiiDigitRun(benchmark::State& state) {
  const std::string text = repeated("06 12 34 56 78 ", static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tidewell::Redact::pii(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RedactPiiDigitRun)->Apply(runLengths);

// Ask's numbered placeholders over digits joined by hyphens.
void BM_AskMaskDigitRun(benchmark::State& state) {
  const std::string text = repeated("12-", static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    tidewell::PIIMask mask;
    benchmark::DoNotOptimize(mask.mask(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AskMaskDigitRun)->Apply(runLengths);

// Spoken credentials that never come to their verb, one sentence with no end: each
// one is read up to the next.
void BM_SecretsSpokenRun(benchmark::State& state) {
  const std::string text =
      repeated("the password for my bank account at chase ", static_cast<size_t>(state.range(0)));
  scanOneText(state, text);
}
BENCHMARK(BM_SecretsSpokenRun)->Apply(runLengths);

}  // namespace
