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
