#!/usr/bin/env bash
# Main job: sets up, builds the native library and its command-line host, and
# lists this machine's wired network adapters; on a machine without one it
# says so and lists the built-in demo machine's instead. Arguments, when
# given, are run as a velkorctl command instead (e.g. bash scripts/demo.sh
# show 0, or bash scripts/demo.sh list --machine demo).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset native >/dev/null
# Just the host and what it links; the test suites are test.sh's business.
cmake --build --preset native --target velkorctl -j "$(nproc)" >/dev/null
velkorctl=build/native/tools/velkorctl/velkorctl
if [ $# -gt 0 ]; then
  exec "$velkorctl" "$@"
fi
count=$(env -u VELKOR_MACHINE "$velkorctl" list --json | python3 -c 'import json, sys; print(len(json.load(sys.stdin)["adapters"]))')
if [ "$count" -gt 0 ]; then
  exec env -u VELKOR_MACHINE "$velkorctl" list
fi
echo "This machine has no wired network adapter on the PCI or USB bus. The built-in demo machine's adapters:"
exec "$velkorctl" list --machine demo
