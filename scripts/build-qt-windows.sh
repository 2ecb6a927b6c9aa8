#!/usr/bin/env bash
# Makes the Qt for Windows that `make windows` builds against (6.8.2), from Debian 13's own
# qt6-base source, with Debian 13's mingw-w64 (g++ 14) and host Qt tools of the same version,
# on Debian 13 or in a Debian 13 root (scripts/debian-root.sh):
#   build-qt-windows.sh [WORK_DIR]
# leaves WORK_DIR/qt6-base-<version>-mingw-w64-x86_64-shared.tar.xz (and its SHA256SUMS),
# which KLAS_QT_WINDOWS_ARCHIVE then names. Needs "Types: deb deb-src" in
# /etc/apt/sources.list.d/debian.sources, about 1.5 GB of disk and 25 minutes on two cores.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "${1:-$here/build-qt-source}")
mkdir -p "$work"
cd "$work"

# Debian 13's Qt tools (installed, or the ones its APT would install), before anything else.
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2> /dev/null ||
    apt-cache policy qt6-base-dev-tools 2> /dev/null | sed -n 's/^ *Candidate: //p')
case $host_version in
6.8.*) ;;
*)
    echo "This Debian's Qt tools are $host_version: the Qt for Windows is made from Debian 13's" \
        "qt6-base 6.8, on Debian 13 or in a Debian 13 root (scripts/debian-root.sh)." >&2
    exit 1
    ;;
esac

bash "$here/scripts/install-deps.sh" windows
need=(dpkg-dev ninja-build)
missing=()
for p in "${need[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if ! ls -d qt6-base-*/ > /dev/null 2>&1; then
    apt-get source qt6-base
fi
source=$(ls -d qt6-base-*/ | head -n 1)
source=${source%/}
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
if [ "$version" != "$host_version" ]; then
    echo "The source is qt6-base $version, the host tools $host_version: they must agree." >&2
    exit 1
fi

# The toolchain: 64-bit Windows, the -posix compilers, Wine to run what it builds. Inside the
# prefix, so that Qt's own toolchain file finds it there wherever the prefix is unpacked.
prefix=$work/qt6-mingw
rm -rf build "$prefix"
mkdir -p "$prefix"
cat > "$prefix/toolchain-mingw.cmake" <<'TOOLCHAIN'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
TOOLCHAIN

# Direct2D and DirectWrite on: 6.8's Windows font database does not compile without
# DirectWrite, whose font-file loader is defined only with Direct2D as well.
cmake -S "$source" -B build -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain-mingw.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_jpeg=OFF \
    -DFEATURE_tabletevent=OFF \
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_opengl_dynamic=OFF \
    -DFEATURE_direct2d=ON -DFEATURE_directwrite=ON \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_doubleconversion=OFF \
    -DCMAKE_C_FLAGS="-ffile-prefix-map=$work=." -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$work=."
cmake --build build
cmake --install build

archive=qt6-base-${version}-mingw-w64-x86_64-shared.tar.xz
tar -cJf "$archive" qt6-mingw
sha256sum "$archive" > SHA256SUMS
echo "Made $work/$archive"
