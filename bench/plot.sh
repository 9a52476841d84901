#!/usr/bin/env bash
# The picture in docs/performance.md: measures EnumNIC against the documented
# way of doing the same at several numbers of adapters (under Wine, and on
# Linux against ip and ethtool), keeps the benchmarks' JSON in docs/data/ and
# draws docs/data/enumnic.svg and properties.svg from it (bench/plot.py). By hand, not by CI:
# as root (the Linux side makes network namespaces of its own), with Debian's
# python3-matplotlib; about four minutes.
#   bash bench/plot.sh          measure, then draw
#   bash bench/plot.sh --draw   draw again from the JSON kept
set -euo pipefail
cd "$(dirname "$0")/.."
data=docs/data
# Debian's Python, which python3-matplotlib is installed for.
python=/usr/bin/python3
if [ "${1:-}" != "--draw" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j 6
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j 6 --target velkor_wine_bench
  prefix=$(mktemp -d)
  trap 'rm -rf "$prefix"' EXIT
  # Installed, so that velkorctl starts as it does for a user (run paths, not the build tree's).
  cmake --install build/release --prefix "$prefix" >/dev/null
  taskset -c 0 "$python" bench/velkorctl_vs_tools.py "$prefix/bin/velkorctl" 100 --adapters 1,4,16,64,256 --json \
    > "$data/tools_bench.json.new"
  taskset -c 0 "$python" bench/velkorctl_vs_tools.py "$prefix/bin/velkorctl" 30 --show --adapters 1,16,64,256 --json \
    > "$data/show_bench.json.new"
  taskset -c 0 cmake/wine-run.sh --prefix "$PWD/build/windows/wineprefix" \
    build/windows/backends/windows/tests/wine/discovery/velkor_wine_bench.exe 21 --json > "$data/wine_bench.json.new"
  taskset -c 0 build/release/bench/velkor_live_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_out="$data/live_bench.json.new" --benchmark_out_format=json >/dev/null
  # Only a complete set replaces the one kept.
  for name in tools_bench show_bench wine_bench live_bench; do mv "$data/$name.json.new" "$data/$name.json"; done
fi
"$python" bench/plot.py "$data"
