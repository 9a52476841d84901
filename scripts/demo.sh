#!/usr/bin/env bash
# Main job: sets up, builds the native library and its command-line host, and
# lists the adapters of the built-in demo machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" >/dev/null
if [ -x build/native/tools/velkorctl/velkorctl ]; then
  exec build/native/tools/velkorctl/velkorctl list
fi
# Until the command-line host exists, the main job is the test suite.
ctest --preset native -j "$(nproc)"
