#!/usr/bin/env bash
# Sets up, builds and runs every test suite. Exits non-zero when any fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/setup.sh

echo "== native build and unit tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

echo "== hosts: Python binding and installed-package consumer (native, no sanitizers)"
cmake --preset hosts >/dev/null
cmake --build --preset hosts -j "$jobs"
ctest --preset hosts -j "$jobs"

echo "== Windows cross-build and tests under Wine"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"

echo "== fuzzing for 60 s (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
bash fuzz/run.sh 60

echo "== soak: 100,000 enumerations of 16 adapters (optimised, no sanitizers); the benchmarks are built, not run"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target velkor_soak velkor_bench
ctest --preset soak

echo "== native tests under Valgrind memcheck"
cmake --preset valgrind >/dev/null
cmake --build --preset valgrind -j "$jobs"
python3 scripts/memcheck.py build/valgrind
