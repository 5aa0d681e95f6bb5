#!/usr/bin/env bash
# The private apt state of hosts/private-apt.sh, written from
# small /etc trees made here: each case gives the apt sources of a system and
# the sources list expected, and apt-get must accept that list (it parses it
# offline to print the index files it would fetch).
#   private_apt_test.sh [SCRIPT]   default: hosts/private-apt.sh
set -uo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
script=${1:-$src/hosts/private-apt.sh}
. "$script"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
key=/usr/share/keyrings/debian-archive-keyring.gpg
failures=0

# A Debian 12 root as debootstrap leaves it, with the deb822 file that a
# cloud image or the installer adds: both name the same archive.
debootstrap_root() {
    mkdir -p "$1/etc/apt/sources.list.d"
    printf 'VERSION_CODENAME=bookworm\n' >"$1/etc/os-release"
    printf 'deb http://deb.debian.org/debian bookworm main\n' >"$1/etc/apt/sources.list"
    cat >"$1/etc/apt/sources.list.d/debian.sources" <<SOURCES
Types: deb
# a comment inside the stanza
URIs: http://deb.debian.org/debian/
Suites: bookworm bookworm-updates
Components: main
Signed-By: $key

Types: deb deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: $key

Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main

Enabled: no
Types: deb
URIs: http://example.invalid/debian
Suites: bookworm
Components: main
SOURCES
}
# One-line entries only, one archive twice with other components, options
# with spaces inside the brackets, a third-party archive.
oneline_root() {
    mkdir -p "$1/etc/apt/sources.list.d"
    printf 'VERSION_CODENAME=bookworm\n' >"$1/etc/os-release"
    cat >"$1/etc/apt/sources.list" <<SOURCES
# the archive
deb [ signed-by=$key ] http://deb.debian.org/debian bookworm main
deb http://deb.debian.org/debian bookworm main contrib non-free-firmware
deb-src http://deb.debian.org/debian bookworm main
deb [arch=amd64] http://deb.debian.org/debian bookworm-updates main
SOURCES
    printf 'deb http://packages.example.invalid/apt stable main\n' >"$1/etc/apt/sources.list.d/other.list"
}

# case NAME ROOT-MAKER KIND ARCH SUITE <<< EXPECTED sources.list
case_() {
    local name=$1 root=$work/$1 expected actual
    expected=$(cat)
    "$2" "$root"
    if ! PRIVATE_APT_ROOT=$root private_apt "$work/$name.apt" "$3" "$4" "$5" 2>"$work/$name.err"; then
        echo "FAIL $name: private_apt failed: $(cat "$work/$name.err")"; failures=$((failures + 1)); return
    fi
    actual=$(cat "$work/$name.apt/sources.list")
    if [ "$actual" != "$expected" ]; then
        printf 'FAIL %s: sources.list\n%s\nexpected\n%s\n' "$name" "$actual" "$expected"
        failures=$((failures + 1)); return
    fi
    if ! apt-get "${APT_OPTS[@]}" update --print-uris >"$work/$name.uris" 2>&1; then
        printf 'FAIL %s: apt-get refuses the list:\n%s\n' "$name" "$(cat "$work/$name.uris")"
        failures=$((failures + 1)); return
    fi
    echo "ok   $name ($(grep -c Release "$work/$name.uris") Release files to fetch)"
}

case_ debootstrap_deb debootstrap_root deb "" "" <<EXPECTED
deb [signed-by=$key] http://deb.debian.org/debian bookworm main
deb [signed-by=$key] http://deb.debian.org/debian bookworm-updates main
deb [signed-by=$key] http://deb.debian.org/debian-security bookworm-security main
EXPECTED
case_ debootstrap_src_arm64 debootstrap_root deb-src arm64 "" <<EXPECTED
deb-src [arch=arm64 signed-by=$key] http://deb.debian.org/debian bookworm main
deb-src [arch=arm64 signed-by=$key] http://deb.debian.org/debian bookworm-updates main
deb-src [arch=arm64 signed-by=$key] http://deb.debian.org/debian-security bookworm-security main
EXPECTED
case_ debootstrap_sid debootstrap_root deb amd64 sid <<EXPECTED
deb [arch=amd64 signed-by=$key check-valid-until=no] http://deb.debian.org/debian sid main
EXPECTED
case_ oneline oneline_root deb armhf "" <<EXPECTED
deb [arch=armhf signed-by=$key] http://deb.debian.org/debian bookworm main contrib non-free-firmware
deb [arch=armhf] http://deb.debian.org/debian bookworm-updates main
deb [arch=armhf] http://packages.example.invalid/apt stable main
EXPECTED
case_ oneline_trixie oneline_root deb "" trixie <<EXPECTED
deb [signed-by=$key check-valid-until=no] http://deb.debian.org/debian trixie main contrib non-free-firmware
EXPECTED

[ "$failures" -eq 0 ]
