#!/usr/bin/env bash
# The application while another process holds the writers' lock of one of its own files
# (config.json, today.json, ask-history.json, defaults.ini): a POSIX write lock, a POSIX
# read lock, a lock of an open file description, or a Tidewell writer stopped with SIGSTOP
# between its read and its write; and, holding no lock, another program that puts a sparse
# 1 or 4 GiB file under config.json right before the save's swap (bench/large_at_swap,
# preloaded into the application). For each: whether the debug bus answers within 2 s
# while the file's save is asked for (and its longest answer), whether and when the save
# ends and what the log says of it, the bytes the save reads past a large file put, and how
# long SIGTERM takes to end the process (bench/bench_held_locks.cpp says how each is
# measured). Each case runs ROUNDS times (default 3); other arguments go to the
# benchmark program (for example --benchmark_filter=config.json). TIDEWELL_APP names the
# build to measure (default: the release build of scripts/run), TIDEWELL_APP_BEFORE an
# earlier build to measure beside it. bench/release_figures.sh says the rest.
exec "$(dirname "$0")/release_figures.sh" bench_held_locks "$@"
