#!/usr/bin/env bash
# The panels' figures per WebKit drawing mode, side by side (bench/bench_panel_figures.cpp
# says what is measured): builds the release application as scripts/run does and the
# benchmark program in build-bench, then runs every mode and screen ROUNDS times
# (default 3), the runs of all of them shuffled together so that a change of load on the
# machine falls on each alike. Other arguments go to the benchmark program (for example
# --benchmark_filter=1920). TIDEWELL_APP picks another build of the application; JOBS
# (default 2) the compilers of the builds.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd .. && pwd)}" CCACHE_NOHASHDIR=1
jobs="${JOBS:-2}"
BUILD_DIR=build-release JOBS="$jobs" scripts/run --build >/dev/null
generator=()
if command -v ninja >/dev/null && [ ! -f build-bench/Makefile ]; then generator=(-G Ninja); fi
cmake -S . -B build-bench "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DTIDEWELL_TESTS=ON \
  -DTIDEWELL_BENCH=ON >/dev/null
cmake --build build-bench --target bench_panel_figures -j"$jobs" >/dev/null
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
build-bench/bench/bench_panel_figures --benchmark_repetitions="${ROUNDS:-3}" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=false "$@"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
