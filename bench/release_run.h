// What the benchmarks that start the release application once per run share: taking
// one run's figures, and registering a case.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

// The release build of scripts/run, started unless another is named: the benchmark's
// build gives its path; else the one under the top of the source tree, where the
// figures scripts start the benchmarks.
#ifndef TIDEWELL_RELEASE_APP_DEFAULT
#define TIDEWELL_RELEASE_APP_DEFAULT "build-release/bin/tidewell"
#endif

namespace tidewell::bench {

// The figures of one start of the application: a `Run` made of `args` measures them
// and is gone (the application with it) before they are given; nullopt, the case
// stopped with what went wrong, when they could not be taken.
template <class Run, class Figures, class... Args>
std::optional<Figures> measured(benchmark::State& state, Args&&... args) {
  Figures f;
  std::string why;
  {
    Run run(std::forward<Args>(args)...);
    why = run.measure(f);
  }
  if (why.empty()) return f;
  state.SkipWithError(why.c_str());
  return std::nullopt;
}

// Registers `name`: one start of the application per run, timed as `body` says.
inline void registerCase(const std::string& name, std::function<void(benchmark::State&)> body) {
  benchmark::RegisterBenchmark(name.c_str(), std::move(body))
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kSecond);
}

}  // namespace tidewell::bench
