#!/usr/bin/env bash
# Builds Pd 0.53.1 for Windows x86-64 from Debian's Pd source package with
# mingw-w64 (x86_64-w64-mingw32, posix threads), the way Pd's own
# msw/build-msw-64.sh and msw/msw-app.sh do, without the GUI's Tcl/Tk.
#   windows-pd.sh DEST
# Leaves in DEST:
#   bin/pd.com, bin/pd.exe, bin/pd.dll, bin/libwinpthread-1.dll, bin/pd.lib,
#   bin/pd.def, bin/pdsend.exe, bin/pdreceive.exe
#   lib/libpd.dll.a, lib/pd.def  pd.dll's import library (a copy of pd.lib,
#                                for -Llib -lpd) and exports
#   src/*.h                      Pd's headers (m_pd.h ...)
#   extra/                       Pd's own extra objects (*.dll)
#   doc/, tcl/                   as in Pd's Windows app folder
#   .build/                      apt/src: Debian's source package (fetched once
#                                through a private apt state); src: the build
#                                tree; build.log
#   .windows-pd.stamp            written last; while it matches, a call returns at once
# The machine's apt configuration stays as it is: its sources only tell which
# archive to fetch the source package from, into DEST/.build/apt, once. Pd is
# built from upstream's sources in the package (Debian's patches are for its
# Linux packaging), dated by the package (SOURCE_DATE_EPOCH). JOBS (default 2)
# sets make's -j. wine-pd.sh puts its wine prefix (about 700 MB) in DEST/wine.
set -euo pipefail
. "$(dirname "$0")/private-apt.sh"
PD_BUILD=windows-pd
. "$(dirname "$0")/pd-source.sh"

[ $# -eq 1 ] && [ -n "$1" ] || die "usage: windows-pd.sh DEST"
mkdir -p "$1" || die "cannot create $1"
dest=$(cd "$1" && pwd)

version=0.53.1
host=x86_64-w64-mingw32
configure_args=("--host=$host" --disable-asio --disable-locales)
cppflags='-DWINVER=0x0600 -D_WIN32_WINNT=0x0600'
stamp=$dest/.windows-pd.stamp
# Changing how Pd is built changes this key and so rebuilds it.
key="pd $version $host-posix ${configure_args[*]} CPPFLAGS=$cppflags upstream sources, package date, layout 1"

[ -f "$stamp" ] && [ "$(<"$stamp")" = "$key" ] && exit 0

for tool in apt-get dpkg-source dpkg-parsechangelog autoreconf libtoolize make flock \
  $host-gcc-posix $host-g++-posix; do
  command -v "$tool" >/dev/null ||
    die "$tool is missing (scripts/deps.sh installs it)"
done

build=$dest/.build
mkdir -p "$build"
exec 9>"$build/lock"
flock 9
# Another call may have finished the build while this one waited.
[ -f "$stamp" ] && [ "$(<"$stamp")" = "$key" ] && exit 0
rm -f "$stamp"

# --- Debian's source package, through a private apt state -------------------
# Upstream's sources: Debian's patches are for its Linux packaging (names,
# /usr paths, setuid) and do not belong in Windows Pd.
pd_unpack_source "$build" "$version" --skip-patches

# --- Build -----------------------------------------------------------------

step "configuring for $host (posix threads)"
cd "$src"
# The package's date stands in for the build's in Pd's version line
# (__DATE__, __TIME__), so that a rebuild makes the same files.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l debian/changelog -STimestamp) ||
  die "no date in $src/debian/changelog"
export SOURCE_DATE_EPOCH
run ./autogen.sh
run ./configure "${configure_args[@]}" \
  CC=$host-gcc-posix CXX=$host-g++-posix CPPFLAGS="$cppflags"
# As msw/build-msw-64.sh does: libtool's reference to msvcrt breaks the link.
sed -i '/-lmsvcrt/s/-lmsvcrt//g' libtool

step "building (make -j${JOBS:-2}, log in $log)"
run make -j"${JOBS:-2}"

# --- Install in the layout of Pd's Windows app folder (msw/msw-app.sh) -------
step "installing into $dest"
stage=$build/stage
rm -rf "$stage"
run make install DESTDIR="$stage" prefix=/
rm -rf "$stage/share"
mv "$stage/include/pd" "$stage/src"
rm -rf "$stage/include" "$stage/lib/pd/bin"
for d in "$stage"/lib/pd/*; do
  mv "$d" "$stage/"
done
rm -rf "${stage:?}/lib"
mkdir -p "$stage/lib"
find "$stage/bin" -type f -not -name '*.*' -delete

# pd.dll's import library (pd.lib, as libpd.dll.a for -lpd) and exports.
cp "$stage/bin/pd.lib" "$stage/lib/libpd.dll.a"
cp "$stage/bin/pd.def" "$stage/lib/pd.def"

# The posix threads runtime that pd.dll loads.
pthread_dll=""
for d in /usr/$host/lib /usr/$host/bin /usr/$host/sys-root/mingw/bin \
  "$(dirname "$($host-gcc-posix -print-libgcc-file-name)")"; do
  if [ -f "$d/libwinpthread-1.dll" ]; then
    pthread_dll=$d/libwinpthread-1.dll
    break
  fi
done
[ -n "$pthread_dll" ] || die "libwinpthread-1.dll not found in the mingw-w64 toolchain"
cp "$pthread_dll" "$stage/bin/"

for f in pd.com pd.exe pd.dll libwinpthread-1.dll; do
  [ -f "$stage/bin/$f" ] || die "the build made no bin/$f"
done

for d in bin lib src extra doc tcl; do
  rm -rf "${dest:?}/$d"
  if [ -e "$stage/$d" ]; then mv "$stage/$d" "$dest/$d"; fi
done
rm -rf "$stage"

echo "$key" >"$stamp"
step "done: $dest/bin/pd.com ($(find "$dest/extra" -name '*.dll' | wc -l) extra objects)"
