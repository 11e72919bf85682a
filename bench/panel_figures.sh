#!/usr/bin/env bash
# The panels' figures per WebKit drawing mode, side by side (bench/bench_panel_figures.cpp
# says what is measured), every mode and screen ROUNDS times (default 3); other
# arguments go to the benchmark program (for example --benchmark_filter=1920).
# bench/release_figures.sh says the rest.
exec "$(dirname "$0")/release_figures.sh" bench_panel_figures "$@"
