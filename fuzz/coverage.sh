#!/usr/bin/env bash
# Replays a corpus through the fuzz target built with clang's source-based
# coverage and prints the line and branch coverage of the library's own code
# (backends/windows/, exports/), then every line and branch never reached.
#
#   bash fuzz/coverage.sh [corpus folder...]     (default: fuzz/corpus)
#
# e.g. after  nice -n 19 bash fuzz/run.sh --fast --fork 6 --corpus /tmp/grown 600
#            bash fuzz/coverage.sh /tmp/grown fuzz/corpus
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- fuzz/corpus

build=build/fuzz-coverage
cmake --preset fuzz -B "$build" -DVELKOR_SANITIZE=OFF -DVELKOR_FUZZ_COVERAGE=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
fuzzer=$build/fuzz/velkor_fuzz

profiles=$(mktemp -d)
trap 'rm -rf "$profiles"' EXIT
LLVM_PROFILE_FILE="$profiles/replay.profraw" "$fuzzer" -runs=0 "$@" >"$profiles/log" 2>&1 ||
  { tail -n 30 "$profiles/log"; echo "an input failed during the replay" >&2; exit 1; }
grep -E '^INFO: seed corpus' "$profiles/log" || true
llvm-profdata-14 merge -sparse "$profiles/replay.profraw" -o "$profiles/replay.profdata"

sources=(backends/windows exports)
llvm-cov-14 report "$fuzzer" -instr-profile="$profiles/replay.profdata" -show-region-summary=false \
  -show-instantiation-summary=false "${sources[@]}"

echo
echo "lines never reached:"
llvm-cov-14 show "$fuzzer" -instr-profile="$profiles/replay.profdata" -show-line-counts -use-color=false \
  "${sources[@]}" | awk '/^\/.*:$/ { file = $0 } /^ *[0-9]+\| *0\|/ { print "  " file " " $0 }'
echo "branches never taken one way:"
llvm-cov-14 show "$fuzzer" -instr-profile="$profiles/replay.profdata" -show-branches=count -use-color=false \
  "${sources[@]}" | awk '/^\/.*:$/ { file = $0 } /^ *[0-9]+\|/ { line = $0 }
    /Branch \(/ && /(True|False): 0[,\]]/ { print "  " file " " $0; print "      " line }'
