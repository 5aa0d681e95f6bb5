#!/usr/bin/env bash
# Builds the Pd of a host row (hosts.tsv) whose Pd comes from source for
# ARMv6: Pd from Debian's puredata source package of this machine's release,
# with Debian's patches, cross-built with Debian's arm-linux-gnueabihf GCC for
# ARMv6 with VFP, hard float, ARM code (-marm -march=armv6+fp -mfpu=vfp
# -mfloat-abi=hard), as Raspberry Pi OS builds its 32-bit system. Such a Pd
# names its CPU to deken as Pd 0.53 does, from the compiler (__ARM_ARCH):
# armv6. It is installed, as Debian lays it out (usr/lib/puredata/bin/pd),
# into the row's root, which linux-pd.sh fills with Debian's armhf C and C++
# runtime and libfaketime, and runs there under qemu-arm -L like Debian's own
# armhf Pd. Those libraries, and GCC's start files and libgcc that the link
# takes from Debian, are ARMv7 code (Thumb-2), so the Pd runs on qemu-arm's
# default CPU, not on an ARM1176.
#   armv6-pd.sh NAME
# Without sound or MIDI backends (the tests run -nosound -nomidi): the armhf
# development packages of ALSA, JACK and PortAudio are not on this machine.
# Leaves DEST/.build (the source package, the build tree, build.log) and
# DEST/.armv6-pd.stamp, written last; while it matches and the Pd is in the
# root, a call returns at once. JOBS (default 2) sets make's -j.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/hosts.sh"
. "$here/private-apt.sh"
PD_BUILD=armv6-pd
. "$here/pd-source.sh"

[ $# -eq 1 ] || die "usage: armv6-pd.sh NAME"
host_facts "$1"
[ "$HOST_FROM" = source ] && [ "$DEB_ARCH" = armhf ] || die "$HOST_NAME is not a Pd built from source for armhf"
dest=$HOST_DIR
host=arm-linux-gnueabihf
cflags="-O2 -marm -march=armv6+fp -mfpu=vfp -mfloat-abi=hard"
configure_args=("--host=$host" --prefix=/usr --libdir=/usr/lib/ "--program-transform-name=s/pd\$/puredata/"
    --disable-alsa --disable-jack --disable-portaudio --disable-portmidi --disable-fftw --disable-locales)
stamp=$dest/.armv6-pd.stamp
# Changing how Pd is built changes this key and so rebuilds it.
key="pd $HOST_PD $host CFLAGS=$cflags ${configure_args[*]} Debian's patches, package date, layout 1"

[ -f "$stamp" ] && [ "$(<"$stamp")" = "$key" ] && [ -x "$dest/root/$HOST_PROGRAM" ] && exit 0

for tool in apt-get dpkg-source dpkg-parsechangelog autoreconf libtoolize make $host-gcc; do
    command -v "$tool" >/dev/null || die "$tool is missing (scripts/deps.sh installs it)"
done
[ -d "$dest/root" ] || die "no root in $dest (hosts/linux-pd.sh $HOST_NAME makes it)"

build=$dest/.build
mkdir -p "$build"
rm -f "$stamp"
# With Debian's patches, as Raspberry Pi OS rebuilds Debian's package.
pd_unpack_source "$build" "$HOST_PD"

step "configuring for $host, ARMv6 with VFP"
cd "$src"
# The package's date stands in for the build's (Debian's patch reads
# BUILD_DATE in place of __DATE__ and __TIME__).
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l debian/changelog -STimestamp) || die "no date in $src/debian/changelog"
BUILD_DATE=$(date -u -d "@$SOURCE_DATE_EPOCH" "+%Y/%m/%d at %H:%M:%S UTC")
export SOURCE_DATE_EPOCH BUILD_DATE
mkdir -p m4/generated
run ./autogen.sh
run ./configure "${configure_args[@]}" CC="$host-gcc" CFLAGS="$cflags"

step "building (make -j${JOBS:-2}, log in $log)"
run make -j"${JOBS:-2}"
# Pd's own code, as its compiler made it, is ARMv6: the platform it names
# to deken comes from there.
run readelf -A src/pd-s_inter.o
grep -q "Tag_CPU_arch: v6$" <(readelf -A src/pd-s_inter.o) || die "pd-s_inter.o is not ARMv6 code"

step "installing into $dest/root"
stage=$build/stage
rm -rf "$stage"
run make install DESTDIR="$stage"
# Installed as Debian's puredata-core has it: the program itself in
# usr/lib/puredata/bin/pd (make install leaves a link there to the renamed
# usr/bin/puredata, by its path in the stage).
rm -f "$stage/$HOST_PROGRAM"
cp -p "$stage/usr/bin/puredata" "$stage/$HOST_PROGRAM"
[ -x "$stage/$HOST_PROGRAM" ] || die "the build installed no $HOST_PROGRAM: $(cd "$stage" && find . -name 'pd*' -type f | head -5)"
rm -rf "$dest/root/usr/lib/puredata"
mkdir -p "$dest/root/usr/lib"
cp -a "$stage/usr/lib/puredata" "$dest/root/usr/lib/"
rm -rf "$stage"

echo "$key" >"$stamp"
step "done: $dest/root/$HOST_PROGRAM"
