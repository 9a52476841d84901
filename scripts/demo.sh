#!/usr/bin/env bash
# Main job: sets up, builds the native library and its command-line host, and
# lists the adapters of the built-in demo machine. Arguments, when given, are
# run as a velkorctl command instead of "list" (e.g. bash scripts/demo.sh show 0).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset native >/dev/null
# Just the host and what it links; the test suites are test.sh's business.
cmake --build --preset native --target velkorctl -j "$(nproc)" >/dev/null
if [ $# -eq 0 ]; then
  set -- list
fi
exec build/native/tools/velkorctl/velkorctl "$@"
