#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need.
# Idempotent: when everything is present it only runs dpkg queries. The Zig
# toolchain of the macOS build comes from the npm registry, and only where it
# is used (targets/zig-install.sh, run by the macOS build and its checks), so
# that the host build, make check, make demo and make install need no more
# than Debian's archive.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake g++ make pkg-config file binutils
  libgtest-dev libbenchmark-dev valgrind
  puredata-core puredata-dev puredata-extra pd-flext-dev faketime
  g++-powerpc-linux-gnu binutils-powerpc-linux-gnu qemu-user
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  clang libfuzzer-14-dev libclang-rt-14-dev
  sox gnuplot-nox zip unzip python3 clang-format puredata-gui xvfb xauth x11-apps imagemagick fonts-dejavu-core
  wine wine64 dpkg-dev autoconf automake libtool
  llvm lld
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
# npm (for Zig) comes with Debian's nodejs or with another Node.js build;
# either will do.
command -v npm >/dev/null || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
