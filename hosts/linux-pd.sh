#!/usr/bin/env bash
# Debian's own Pd of a host row (hosts.tsv) whose Pd comes from a Debian
# suite, unpacked into a root of its own that it runs from (with qemu-user
# -L, or with that root's dynamic loader): the row's Pd package, the
# libraries it needs, the C and C++ runtime and libfaketime, all of the
# suite and architecture of the row. For a row whose Linux Pd is built from
# source (armv6-pd.sh builds it into the root), the libraries alone.
#   hosts/linux-pd.sh NAME [DEST]     (default DEST build/hosts/NAME)
# Downloads with a private apt state (private-apt.sh; the machine's apt
# configuration stays as it is) in DEST/../apt/SUITE-ARCH, shared by the rows
# of that suite and architecture, and unpacks with dpkg -x into DEST/root. The
# libraries are those the packages depend on, followed to the end; only
# library packages (lib*, without their data, documentation or development
# packages) are taken. A second call finds DEST/stamp and returns at once.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/hosts.sh"
. "$here/private-apt.sh"
host_facts "$1"
dest=${2:-$HOST_DIR}
[ "$HOST_FROM" = debian ] || [ "$HOST_FROM" = source ] && [ -n "$DEB_ARCH" ] ||
    { echo "linux-pd: $HOST_NAME is not a Linux Pd from a Debian archive or source" >&2; exit 1; }
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
suite=$HOST_SUITE
[ "$suite" = "$codename" ] && suite=""

# A Pd built from source (armv6-pd.sh) takes the libraries alone.
roots="libc6 libstdc++6 libgcc-s1 libfaketime"
[ "$HOST_FROM" = debian ] && roots="$HOST_PACKAGE $roots"
# valgrind needs the symbols of the loader that runs such a Pd.
[ "$HOST_RUNNER" = loader ] && roots="$roots libc6-dbg"
stamp=$dest/stamp
want="$HOST_SUITE $DEB_ARCH $roots layout 3"
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && exit 0

rm -rf "$dest"
mkdir -p "$dest/debs" "$dest/root"
log=$dest/apt.log
# The rows of one suite and architecture share one apt state beside their
# folders (its package lists are most of what a fresh fetch downloads), one
# row at a time; lists older than a day are fetched again.
apt=$(dirname "$dest")/apt/$HOST_SUITE-$DEB_ARCH
mkdir -p "$apt"
exec 9>"$apt.lock"
flock 9
private_apt "$apt" deb "$DEB_ARCH" $suite || exit 1
update() {
    apt-get "${APT_OPTS[@]}" update >>"$log" 2>&1 ||
        { cat "$log" >&2; echo "linux-pd: apt-get update failed" >&2; exit 1; }
    touch "$apt/updated"
}
[ -n "$(find "$apt/updated" -mmin -1440 2>/dev/null)" ] || update

# The packages of the roots' dependencies, level by level; of alternatives
# the first, and of virtual packages none.
packages=""
level=$roots
while [ -n "$level" ]; do
    packages="$packages $level"
    level=$(apt-cache "${APT_OPTS[@]}" depends --important $level 2>>"$log" | awk '
        /^ \|(Pre)?Depends:/ { if (!alt) print $2; alt = 1; next }
        /^  (Pre)?Depends:/ { if (!alt) print $2; alt = 0; next }
        { alt = 0 }' | sed 's/:any$//' |
        grep -E '^lib' | grep -vE -- '-(data|common|bin|dev|doc)$|^libc-gconv' |
        awk -v have=" $packages " '!index(have, " " $0 " ") && !seen[$0]++' | tr '\n' ' ')
    level=$(echo $level)
done
packages=$(echo $packages)
echo "packages: $packages" >>"$log"
download() { (cd "$dest/debs" && apt-get "${APT_OPTS[@]}" download $packages) >>"$log" 2>&1; }
# Lists kept from an earlier day may name packages the archive has replaced.
download || { update && download; } ||
    { cat "$log" >&2; echo "linux-pd: downloading $packages for $DEB_ARCH failed" >&2; exit 1; }
for deb in "$dest"/debs/*.deb; do
    dpkg -x "$deb" "$dest/root"
done
# An older Debian (bullseye) links its loader with an absolute path
# (/lib64/ld-linux-x86-64.so.2 -> /lib/x86_64-linux-gnu/ld-2.31.so), which
# would lead out of the root to this machine's files: every absolute link is
# made relative, so that it stays inside the root.
find "$dest/root" -type l -lname '/*' | while read -r link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$dest/root$target")" "$link"
done
# Newer Debian ships the C library under /usr only (merged /usr), while the
# programs name their loader as /lib/... or /lib64/...: the links that a
# merged-/usr system has.
for d in lib lib64 bin sbin; do
    [ -e "$dest/root/$d" ] || [ ! -d "$dest/root/usr/$d" ] || ln -s "usr/$d" "$dest/root/$d"
done
if [ "$HOST_FROM" = source ]; then
    echo "$want" >"$stamp"
    echo "linux-pd: $HOST_NAME: $(ls "$dest/debs" | wc -l) library packages in $dest/root"
    exit 0
fi
[ -x "$dest/root/$HOST_PROGRAM" ] || { echo "linux-pd: no $HOST_PROGRAM in the unpacked packages" >&2; exit 1; }
echo "$want" >"$stamp"
echo "linux-pd: $HOST_NAME: $(cd "$dest/debs" && ls "${HOST_PACKAGE}"_*.deb) and $(($(ls "$dest/debs" | wc -l) - 1)) more packages in $dest/root"
