#!/usr/bin/env bash
# Runs one benchmark program that starts the release application (bench_panel_figures,
# bench_large_day, bench_app_refresh): builds the application as scripts/run does and
# the program in build-bench, then runs each of its cases ROUNDS times (default 3), the
# runs of all of them shuffled together so that a change of load on the machine falls on
# each alike.
# Usage: bench/release_figures.sh PROGRAM [benchmark arguments…]. TIDEWELL_APP picks
# another build of the application (TIDEWELL_APP_BEFORE an earlier one beside it, where
# the program measures one); JOBS (default 2) the compilers of the builds.
set -euo pipefail
cd "$(dirname "$0")/.."
program="$1"
shift
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd .. && pwd)}" CCACHE_NOHASHDIR=1
jobs="${JOBS:-2}"
BUILD_DIR=build-release JOBS="$jobs" scripts/run --build >/dev/null
generator=()
if command -v ninja >/dev/null && [ ! -f build-bench/Makefile ]; then generator=(-G Ninja); fi
cmake -S . -B build-bench "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DTIDEWELL_TESTS=ON \
  -DTIDEWELL_BENCH=ON >/dev/null
cmake --build build-bench --target "$program" -j"$jobs" >/dev/null
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
"build-bench/bench/$program" --benchmark_repetitions="${ROUNDS:-3}" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=false "$@"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
