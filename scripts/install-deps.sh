#!/usr/bin/env bash
# Installs the Debian packages that the suite needs, and nothing else.
#   install-deps.sh          what building and running the programs need
#   install-deps.sh test     that, and what the tests, fuzzers and benchmarks need
#   install-deps.sh storage  that and the test set, and what the saves on real storage need: a
#                            virtual machine with Debian's kernel, and the servers and tools it
#                            runs (tests/storage/run.sh)
#   install-deps.sh windows  what the Windows build needs (the cross compiler, Qt's host tools,
#                            the icons' and installer's tools) and its tests (Wine, an X server)
# Does nothing when all of them are present already.
set -euo pipefail

# Debian's release: the sanitizers' and fuzzers' runtime is named after its clang version.
release=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
case $release in
    bookworm) clang_rt=libclang-rt-14-dev ;;
    trixie) clang_rt=libclang-rt-19-dev ;;
    *)
        major=$(apt-cache depends clang 2>/dev/null | sed -n 's/.*Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -1)
        clang_rt=libclang-rt-${major:-14}-dev
        ;;
esac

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
        # the UI Automation checks, under the Wine of a Debian 13 root
        debootstrap
    )
elif [ "${1:-}" = test ] || [ "${1:-}" = storage ]; then
    packages+=(
        # unit tests
        googletest libgtest-dev
        # end-to-end tests under a real X server, read through the accessibility bus and
        # through a real screen reader
        xvfb xauth xdotool x11-utils imagemagick dbus dbus-x11 at-spi2-core python3
        python3-pyatspi libqt6dbus6 orca
        # a German desktop's numbers: the locale's definitions, built by the tests themselves
        locales
        # fuzzing, fault injection, benchmarks
        clang "$clang_rt" strace libbenchmark-dev libxcb1-dev libxcb-damage0-dev
        util-linux
        # access rights kept by a save: ACLs and extended attributes
        acl attr
        # saves on the file systems of disks and sticks, made on loop devices
        e2fsprogs btrfs-progs dosfstools fusefat exfatprogs exfat-fuse ntfs-3g
        # installation checks
        desktop-file-utils dpkg-dev file lintian groff-base devscripts
    )
fi
if [ "${1:-}" = storage ]; then
    packages+=(
        # the virtual machine: QEMU, the initramfs's busybox, the kernel's modules' tools
        qemu-system-x86 busybox-static kmod
        # the network homes it serves on its own loopback
        samba cifs-utils nfs-kernel-server nfs-common rpcbind sshfs openssh-server
        openssh-client
        # the sticks and the recording of their writes
        dosfstools exfatprogs dmsetup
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

# The one command that installs them, run here or given to whoever administers the computer.
command="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
tell_admin() {
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "$1 Ask whoever administers this computer to run, as root:" >&2
    echo "    $command" >&2
    exit 1
}

if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif ! command -v sudo >/dev/null 2>&1; then
    tell_admin "This account is not root and there is no sudo."
elif sudo -n true 2>/dev/null; then
    sudo=(sudo -n)
elif [ -t 0 ]; then
    # sudo asks for the password; refused, the command is told all the same.
    sudo=(sudo)
    if ! sudo -v; then
        tell_admin "sudo refused this account."
    fi
else
    tell_admin "sudo wants a password, and there is no terminal to ask it on."
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! "${sudo[@]}" apt-get update -q || \
        ! "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"; then
    tell_admin "The installation did not go through."
fi
