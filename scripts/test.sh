#!/usr/bin/env bash
# Sets up, builds and runs every test suite. Exits non-zero when any fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/setup.sh

# Configures and builds a preset (extra arguments go to the build).
build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" "$@"
}

echo "== native build and unit tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
build native
ctest --preset native -j "$jobs"

echo "== hosts: Python and C# bindings, installed-package consumer, the Ansible collection over SSH hosts (native, no sanitizers)"
build hosts
ctest --preset hosts -j "$jobs"

echo "== the live machine, read-only: the Python binding and velkorctl list the same adapters with no machine file"
# On this machine's network, the one stage that is, so without CAP_NET_ADMIN.
build/hosts/testing/velkor_test_network read-only python3 tests/live/hosts_live_check.py build/hosts

echo "== the Debian packages: built for /usr, unpacked into a scratch root and run there, checked by lintian, installed with apt on a fresh Debian 12 root and over the single package velkor"
build deb
ctest --preset deb -j "$jobs"

echo "== Windows cross-build, release archive and tests under Wine"
build windows
cmake --build --preset windows --target package
# Wine 8's wineserver has been seen to crash under a parallel run, taking the
# programs of that moment with it, and once (on a loaded machine, not seen
# again in ten fresh runs) a run's programs met a prefix without the
# DllOverrides its set-up steps had written. So the failed tests are run once
# more, one at a time, with their set-up steps; a test that fails again fails
# the run, and the first run's failures stay in the log above.
if ! ctest --preset windows -j "$jobs"; then
  if grep -qs "wineserver crashed" build/windows/wineprefix.log build/windows/Testing/Temporary/LastTest.log; then
    echo "== the wineserver crashed during the run; the failed tests once more, one at a time"
  else
    echo "== Wine tests failed; once more, one at a time, to tell a fault from a Wine mishap"
  fi
  ctest --preset windows --rerun-failed
fi

echo "== fuzzing for 60 s (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)"
build fuzz
bash fuzz/run.sh 60

echo "== soak: 100,000 enumerations of 16 adapters, and a host's resident memory over 100,000 rounds on the demo machine and on this machine, read only (optimised, no sanitizers); the benchmarks are built, not run"
build release --target velkor_soak velkor_rss_check velkor_bench
ctest --preset soak

echo "== native tests under Valgrind memcheck"
build valgrind
python3 scripts/memcheck.py build/valgrind
