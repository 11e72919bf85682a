#!/usr/bin/env bash
# The application's figures on a day file as large as it takes (bench/bench_large_day.cpp
# says what is measured), each day ROUNDS times (default 3); other arguments go to the
# benchmark program (for example --benchmark_filter=8500). TIDEWELL_APP_BEFORE names an
# earlier build to measure beside it. bench/release_figures.sh says the rest.
exec "$(dirname "$0")/release_figures.sh" bench_large_day "$@"
