#!/usr/bin/env bash
# Installs the Debian packages that the suite needs, and nothing else.
#   install-deps.sh          what building and running the programs need
#   install-deps.sh test     that, and what the tests, fuzzers and benchmarks need
#   install-deps.sh windows  what the Windows build needs (the cross compiler, Qt's host tools,
#                            the icons' and installer's tools) and its tests (Wine, an X server)
# Does nothing when all of them are present already.
set -euo pipefail

packages=(
    # build
    cmake g++ make pkg-config qt6-base-dev libgl-dev
    # the fonts the windows are laid out for
    fonts-liberation fonts-dejavu-core
)
if [ "${1:-}" = windows ]; then
    packages=(
        cmake make python3 g++-mingw-w64-x86-64-posix mingw-w64-tools googletest
        # moc, rcc and uic of the same Qt version as the Windows one
        qt6-base-dev qt6-base-dev-tools libgl-dev
        # the icons, the zip and the installer
        librsvg2-bin zip nsis xz-utils
        # the tests: Wine, and the programs under an X server with a window manager
        wine wine64 xvfb xauth xdotool x11-utils openbox fonts-liberation imagemagick
    )
elif [ "${1:-}" = test ]; then
    packages+=(
        # unit tests
        googletest libgtest-dev
        # end-to-end tests under a real X server, read through the accessibility bus and
        # through a real screen reader
        xvfb xauth xdotool x11-utils imagemagick dbus dbus-x11 at-spi2-core python3
        python3-pyatspi libqt6dbus6 orca
        # fuzzing, fault injection, benchmarks
        clang libclang-rt-14-dev strace libbenchmark-dev libxcb1-dev libxcb-damage0-dev
        util-linux
        # access rights kept by a save: ACLs and extended attributes
        acl attr
        # saves on the file systems of disks and sticks, made on loop devices
        e2fsprogs btrfs-progs dosfstools fusefat exfatprogs exfat-fuse ntfs-3g
        # installation checks
        desktop-file-utils dpkg-dev file lintian groff-base devscripts
    )
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "These Debian packages are missing, and this account can neither install them (it is" >&2
    echo "not root) nor use sudo. Ask whoever administers this computer to run, as root:" >&2
    echo "    apt-get install ${missing[*]}" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
