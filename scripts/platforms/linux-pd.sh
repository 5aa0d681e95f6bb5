#!/usr/bin/env bash
# Debian's own Pd for a foreign Linux architecture, unpacked into a sysroot
# that qemu-user runs it from: puredata-core with the libraries it links,
# the C and C++ runtime, and libfaketime, all of that architecture.
#   scripts/platforms/linux-pd.sh TARGET DEST     (TARGET arm64 or armv7)
# Downloads with a private apt state under DEST (same mirrors and suites as
# this machine's, no foreign architecture added, nothing installed) and
# unpacks with dpkg -x into DEST/root. A second call finds DEST/stamp and
# returns at once.
set -euo pipefail
. "$(dirname "$0")/targets.sh"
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
apt=$dest/apt
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$dest/debs" "$dest/root"

# This machine's Debian sources (deb822 or one-line), for DEB_ARCH only.
sources=$apt/sources.list
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
{
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk -v arch="$DEB_ARCH" -v key="$keyring" '
            function flush() {
                if (types ~ /(^| )deb( |$)/ && uris != "")
                    for (i = 1; i <= ns; i++)
                        for (j = 1; j <= nu; j++)
                            print "deb [arch=" arch " signed-by=" key "] " u[j] " " s[i] " " comps
                types = ""; uris = ""; comps = ""; ns = 0; nu = 0
            }
            /^[ \t]*$/ { flush(); next }
            /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
            /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0; nu = split(uris, u, " ") }
            /^Suites:/ { sub(/^Suites:[ \t]*/, ""); ns = split($0, s, " ") }
            /^Components:/ { sub(/^Components:[ \t]*/, ""); comps = $0 }
            END { flush() }' "$f"
    done
    if [ -f /etc/apt/sources.list ]; then
        sed -n "s|^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\) \(.*\)|deb [arch=$DEB_ARCH signed-by=$keyring] \2 \3|p" \
            /etc/apt/sources.list
    fi
} >"$sources"
grep -q . "$sources" || { echo "linux-pd: no Debian sources found in /etc/apt" >&2; exit 1; }

aptopts=(-o Dir::Etc::SourceList="$sources" -o Dir::Etc::SourceParts=/nonexistent
         -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache"
         -o APT::Architecture="$DEB_ARCH" -o APT::Architectures::="$DEB_ARCH"
         -o Debug::NoLocking=1 -o APT::Sandbox::User=root -q)
apt-get "${aptopts[@]}" update >"$dest/apt.log" 2>&1 ||
    { cat "$dest/apt.log" >&2; echo "linux-pd: apt-get update failed" >&2; exit 1; }
(cd "$dest/debs" && apt-get "${aptopts[@]}" download $packages) >>"$dest/apt.log" 2>&1 ||
    { cat "$dest/apt.log" >&2; echo "linux-pd: downloading $packages for $DEB_ARCH failed" >&2; exit 1; }
for deb in "$dest"/debs/*.deb; do
    dpkg -x "$deb" "$dest/root"
done
rm -rf "$apt"
[ -x "$dest/root/usr/lib/puredata/bin/pd" ] || { echo "linux-pd: no pd in the unpacked packages" >&2; exit 1; }
echo "$want" >"$stamp"
echo "linux-pd: $target Pd in $dest/root ($(ls "$dest/debs" | grep -o '^puredata-core_[^_]*'))"
