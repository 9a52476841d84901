#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcli11-dev libutf8proc-dev help2man
  g++-mingw-w64-x86-64-posix wine wine64
  clang libclang-rt-14-dev valgrind
  python3 python3-pytest python3-pip python3-setuptools python3-wheel python3-jsonschema
  llvm-14 lld-14 clang-14 mono-mcs nuget
  libmnl-dev udev libudev-dev iproute2 ethtool
  dpkg-dev file lintian debootstrap
  strace
  bsdutils
  openssh-server openssh-client python3-venv python3-voluptuous
)
# Installed without what it recommends: Debian's "ansible", 500 MB of
# community collections that nothing here uses.
lean=(ansible-core)

# The packages named that are not installed.
not_installed() {
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
mapfile -t missing < <(not_installed "${packages[@]}")
mapfile -t lean_missing < <(not_installed "${lean[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#lean_missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]} ${lean_missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
[ ${#missing[@]} -eq 0 ] || $sudo apt-get install -y -qq "${missing[@]}"
[ ${#lean_missing[@]} -eq 0 ] || $sudo apt-get install -y -qq --no-install-recommends "${lean_missing[@]}"
