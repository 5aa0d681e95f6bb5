#!/usr/bin/env bash
# Debian's own Pd for a foreign Linux architecture, unpacked into a sysroot
# that qemu-user runs it from: puredata-core with the libraries it links,
# the C and C++ runtime, and libfaketime, all of that architecture.
#   scripts/platforms/linux-pd.sh TARGET DEST     (TARGET arm64 or armv7)
# Downloads with a private apt state under DEST (private-apt.sh) and unpacks with dpkg -x into DEST/root. A second call finds DEST/stamp and
# returns at once.
set -euo pipefail
. "$(dirname "$0")/targets.sh"
. "$(dirname "$0")/private-apt.sh"
target=$1
dest=$2
target_facts "$target"
[ -n "$DEB_ARCH" ] || { echo "linux-pd: $target is not a Linux target" >&2; exit 1; }

packages="puredata-core libasound2 libjack-jackd2-0 libportaudio2 libdb5.3
          libstdc++6 libgcc-s1 libc6 libfaketime"
stamp=$dest/stamp
want="$DEB_ARCH $(echo $packages)"
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && exit 0

rm -rf "$dest"
mkdir -p "$dest/debs" "$dest/root"
apt=$dest/apt
private_apt "$apt" deb "$DEB_ARCH" || exit 1
apt-get "${APT_OPTS[@]}" update >"$dest/apt.log" 2>&1 ||
    { cat "$dest/apt.log" >&2; echo "linux-pd: apt-get update failed" >&2; exit 1; }
(cd "$dest/debs" && apt-get "${APT_OPTS[@]}" download $packages) >>"$dest/apt.log" 2>&1 ||
    { cat "$dest/apt.log" >&2; echo "linux-pd: downloading $packages for $DEB_ARCH failed" >&2; exit 1; }
for deb in "$dest"/debs/*.deb; do
    dpkg -x "$deb" "$dest/root"
done
rm -rf "$apt"
[ -x "$dest/root/usr/lib/puredata/bin/pd" ] || { echo "linux-pd: no pd in the unpacked packages" >&2; exit 1; }
echo "$want" >"$stamp"
echo "linux-pd: $target Pd in $dest/root ($(ls "$dest/debs" | grep -o '^puredata-core_[^_]*'))"
