#!/usr/bin/env bash
# Fuzzes the library for a bounded time, starting from the seed corpus, and
# fails on any finding: a sanitizer report, a leak, a broken check (abort),
# a timeout or running out of memory. New inputs go to a scratch folder, so
# the corpus in the repository stays as committed; a finding's input is kept
# in build/fuzz/findings/ with the command that replays it.
#
#   bash fuzz/run.sh [seconds]      (default 60; needs the fuzz preset built)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
fuzzer=build/fuzz/fuzz/velkor_fuzz
findings=build/fuzz/findings
[ -x "$fuzzer" ] || { echo "no $fuzzer: cmake --preset fuzz && cmake --build --preset fuzz" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$findings"

# A unit normally runs in milliseconds; the timeout only catches a hang.
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2560 -use_value_profile=1 \
  -print_final_stats=1 -artifact_prefix="$findings/" "$scratch" fuzz/corpus >"$scratch/log" 2>&1 || status=$?
grep -E '^(stat::|Done|INFO: seed corpus)' "$scratch/log" || true
if [ "$status" -ne 0 ]; then
  tail -n 60 "$scratch/log"
  echo "fuzzing found a problem; replay with:"
  for input in "$findings"/*; do
    [ -f "$input" ] && echo "  VELKOR_FUZZ_TRACE=1 $fuzzer $input"
  done
  exit 1
fi
