#!/usr/bin/env bash
# Fuzzes the library for a bounded time, starting from the seed corpus, and
# fails on any finding: a sanitizer report, a leak, a broken check (abort),
# a timeout or running out of memory. A finding's input is kept in
# build/fuzz/findings/ with the command that replays it.
#
#   bash fuzz/run.sh [options] [seconds]      (default 60 s)
#
#   (no option)    one process of the sanitized target (the fuzz preset, which
#                  must be built): what CI runs
#   --fork N       N sanitized processes
#   --fast         the split for speed: fuzz with a build without sanitizers
#                  (configured and built here, in build/fuzz-fast) on every
#                  core, or on N with --fork N, then replay everything it kept
#                  through the sanitized target, so that a memory fault the
#                  fast build ran past still fails the run
#   --corpus DIR   keep the inputs found in DIR (coverage.sh replays it);
#                  by default they go to a scratch folder, so the corpus in
#                  the repository stays as committed
#
# Long runs on a shared machine: nice -n 19 bash fuzz/run.sh --fast --fork 6 1800
set -euo pipefail
cd "$(dirname "$0")/.."

fork=0
fast=0
corpus=""
seconds=60
while [ $# -gt 0 ]; do
  case "$1" in
    --fork) fork=$2; shift 2 ;;
    --fast) fast=1; shift ;;
    --corpus) corpus=$2; shift 2 ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    *) seconds=$1; shift ;;
  esac
done

sanitized=build/fuzz/fuzz/velkor_fuzz
fast_fuzzer=build/fuzz-fast/fuzz/velkor_fuzz
findings=build/fuzz/findings
[ -x "$sanitized" ] || { echo "no $sanitized: cmake --preset fuzz && cmake --build --preset fuzz" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$findings"
if [ -z "$corpus" ]; then corpus=$scratch/corpus; fi
mkdir -p "$corpus"

# The quarantine holds freed blocks back to catch a use after free; at its
# default of 256 MB it fills with the machines of past inputs and is most of
# the memory a run takes. Stack traces of every allocation cost more time
# than the rest of the sanitizer: a report still shows where the fault is.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:malloc_context_size=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

fuzzer=$sanitized
if [ "$fast" -eq 1 ]; then
  [ "$fork" -gt 0 ] || fork=$(nproc)
  cmake --preset fuzz -B build/fuzz-fast -DVELKOR_SANITIZE=OFF >/dev/null
  cmake --build build/fuzz-fast -j "$(nproc)" >/dev/null
  fuzzer=$fast_fuzzer
fi

# A unit normally runs in milliseconds; the timeout only catches a hang.
options=(-max_total_time="$seconds" -timeout=60 -rss_limit_mb=2560 -use_value_profile=1
         -print_final_stats=1 -artifact_prefix="$findings/")
[ "$fork" -gt 0 ] && options+=(-fork="$fork")

report() {
  tail -n 60 "$1"
  echo "fuzzing found a problem; replay with:"
  for input in "$findings"/*; do
    [ -f "$input" ] && echo "  VELKOR_FUZZ_TRACE=1 $sanitized $input"
  done
  exit 1
}

status=0
"$fuzzer" "${options[@]}" "$corpus" fuzz/corpus >"$scratch/log" 2>&1 || status=$?
grep -E '^(stat::|Done|INFO: seed corpus|#[0-9]+: cov)' "$scratch/log" | tail -n 12 || true
[ "$status" -eq 0 ] || report "$scratch/log"

if [ "$fast" -eq 1 ]; then
  # Each input once, under AddressSanitizer and UndefinedBehaviorSanitizer.
  echo "replaying $(ls "$corpus" | wc -l) inputs under the sanitizers"
  "$sanitized" -runs=0 -timeout=60 -rss_limit_mb=2560 -artifact_prefix="$findings/" "$corpus" fuzz/corpus \
    >"$scratch/replay" 2>&1 || report "$scratch/replay"
  grep -E '^(INFO: seed corpus|#[0-9]+\s+INITED|Done)' "$scratch/replay" || true
fi
