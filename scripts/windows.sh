#!/usr/bin/env bash
# The Windows build and its tests under Wine. The programs are built against Qt 6.8.2 for
# Windows, whose moc, rcc and uic must be this Debian's own of the same version: Debian 13's.
# On Debian 13 everything runs here; on another Debian (12) it runs in a Debian 13 root that the
# project makes with debootstrap (as root; KLAS_DEBIAN13_ROOT, the one make test-debian13 uses,
# kept between runs), this folder mounted at its own path inside.
#   windows.sh check             say in a sentence what the build needs that no package gives,
#                                if it is missing
#   windows.sh build BUILD_DIR   unpack the Qt for Windows (once), cross-build the programs and
#                                their tests, make the folder, zip and installer
#   windows.sh test BUILD_DIR    run the tests under Wine 10: the unit and window tests, the
#                                programs end to end on an X server, the installer included, and
#                                read through UI Automation; on Debian 12 the unit and window
#                                tests under its Wine 8 too
#   windows.sh uia BUILD_DIR     the UI Automation scenarios alone (Wine 10, as above)
#   windows.sh bench BUILD_DIR STARTUP_BENCH [ROUNDS [FILES]]
#                                the programs' start-up under this Debian's Wine (Wine 8 on
#                                Debian 12), as shipped (stripped), against
#                                the plain-controls baseline built and stripped the same way,
#                                measured by the Linux bench, with FILES data files (typical,
#                                none, largest)
#   windows.sh save-bench BUILD_DIR [ROUNDS]
#                                the save under Wine against a plain durable write
# KLAS_QT_WINDOWS_ARCHIVE names the packed Qt prefix (default: the one in ../shared/windows/);
# CMAKE_FLAGS are passed to the configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=$1
build=${2:-}
qt_version=6.8.2
packed=qt6-base-6.8.2+dfsg-9+deb13u2-mingw-w64-x86_64-shared.tar.xz
root=${KLAS_DEBIAN13_ROOT:-build-debian13/root}
archive=${KLAS_QT_WINDOWS_ARCHIVE:-}
if [ -z "$archive" ]; then
    # The team's packed prefix beside the project, or beside the repository on this machine
    # that the project was cloned from (a clean clone for CI, say).
    folders=(../shared/windows)
    origin=$(git config --get remote.origin.url 2> /dev/null || true)
    if [ -n "$origin" ] && [ -d "$origin" ]; then folders+=("$origin/../shared/windows"); fi
    for folder in "${folders[@]}"; do
        if [ -f "$folder/$packed" ]; then
            archive=$folder/$packed
            break
        fi
    done
fi
qt=build-windows-qt

# This Debian's host Qt tools: their version installed, or the one its APT would install.
host_tools() {
    dpkg-query -W -f='${Version}' qt6-base-dev-tools 2> /dev/null ||
        apt-cache policy qt6-base-dev-tools 2> /dev/null | sed -n 's/^ *Candidate: //p'
}
here_natively() {
    case $(host_tools) in "$qt_version"*) return 0 ;; *) return 1 ;; esac
}

# MODE again inside the Debian 13 root, made (once) with what the Windows build and its tests
# need; the packed Qt's folder is mounted beside this one.
in_debian13_root() {
    local packed_folder
    packed_folder=$(cd "$(dirname "$archive")" && pwd)
    bash scripts/install-deps.sh windows-root
    echo "Debian $(. /etc/os-release && echo "${VERSION_ID:-}")'s Qt tools are $(host_tools), not" \
        "$qt_version: windows.sh $mode runs in the Debian 13 root $root (made once, kept)."
    bash scripts/debian-root.sh make "$root" trixie
    bash scripts/debian-root.sh run "$root" --bind "$PWD" --bind "$packed_folder" \
        bash "$PWD/scripts/install-deps.sh" windows
    bash scripts/debian-root.sh run "$root" --bind "$PWD" --bind "$packed_folder" \
        env KLAS_QT_WINDOWS_ARCHIVE="$packed_folder/$(basename "$archive")" \
        CMAKE_FLAGS="${CMAKE_FLAGS:-}" NO_SKIPS="${NO_SKIPS:-}" \
        bash "$PWD/scripts/windows.sh" "$mode" "$build"
}

unpack_qt() {
    [ -f "$qt/qt6-mingw/lib/cmake/Qt6/qt.toolchain.cmake" ] &&
        grep -qx "$packed" "$qt/unpacked-from" 2> /dev/null && return
    if [ -z "$archive" ] || [ ! -f "$archive" ]; then
        echo "No Qt for Windows (${archive:-$packed}): set KLAS_QT_WINDOWS_ARCHIVE, or make" >&2
        echo "one with scripts/build-qt-windows.sh." >&2
        exit 1
    fi
    # Checked against the checksum that comes with it, where one does.
    sums="$(dirname "$archive")/SHA256SUMS"
    if [ -f "$sums" ]; then
        (cd "$(dirname "$archive")" && grep " $(basename "$archive")\$" SHA256SUMS | sha256sum -c --quiet -)
    fi
    rm -rf "$qt.partial" && mkdir -p "$qt.partial"
    tar -xJf "$archive" -C "$qt.partial"
    # Which archive it is, so that a prefix of another version left here is unpacked over.
    echo "$packed" > "$qt.partial/unpacked-from"
    rm -rf "$qt" && mv "$qt.partial" "$qt"
}

# Wine's own prefix in the build folder, made once, and its server kept running between the
# tests (each program then starts in a tenth of the time). Wine writes menu entries, icons and
# logs into the home folder: the tests give it one of their own in the build folder, and no
# menu builder.
start_wine() {
    local name=${1:-wine}
    export HOME="$PWD/$build/home" XDG_CONFIG_HOME="$PWD/$build/home/.config"
    export XDG_DATA_HOME="$PWD/$build/home/.local/share" XDG_CACHE_HOME="$PWD/$build/home/.cache"
    mkdir -p "$HOME"
    export WINEPREFIX="$PWD/$build/$name" WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    export WINEDEBUG=-all
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        # Never piped: Wine's server inherits the pipe, and the reader would wait forever.
        wineboot --init > "$build/$name-boot.log" 2>&1
        # Its work done and its server gone before the one for every test starts.
        wineserver -w
    fi
    # As on Windows, a name that starts with a dot hides nothing: Wine hides such files unless
    # told not to, and the tests of what a save hides would pass blind.
    if ! grep -q '"ShowDotFiles"="Y"' "$WINEPREFIX/user.reg" 2> /dev/null; then
        wineserver -k 2> /dev/null || true
        wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f > "$build/$name-reg.log" 2>&1
        wineserver -w
    fi
    trap 'wineserver -k || true' EXIT
    # One server for every test (unless one runs already, from a run before).
    bash scripts/start-wine.sh "$build/$name-services.log"
}

# The home folder, as the tests must leave it (the project aside, wherever it is).
home_listing() {
    find "$1" -maxdepth 3 -path "$PWD" -prune -o -print 2> /dev/null | sort
}

# The UI Automation scenarios, under a Wine that answers a client in another process.
uia_scenarios() {
    local version
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    started=$SECONDS
    xvfb-run -a -s "-screen 0 1280x1024x24" bash tests/e2e/with_window_manager.sh \
        "$build/openbox-uia.log" python3 tests/e2e/run_wine_uia.py \
        --programs "$build/klas318-$version-windows" --client "$build/uia_client.exe" \
        --places "$build/control_places.txt" --out-dir "$build/e2e-uia"
    echo "The UI Automation checks took $((SECONDS - started)) s."
}

case $mode in
check)
    # Before anything is installed: what the build needs that no package gives.
    if [ ! -f "$qt/qt6-mingw/lib/cmake/Qt6/qt.toolchain.cmake" ] &&
        { [ -z "$archive" ] || [ ! -f "$archive" ]; }; then
        echo "No Qt for Windows: make windows needs the packed Qt $qt_version for Windows ($packed)," >&2
        echo "which the team hands out with the project in ../shared/windows/ beside the clone." >&2
        echo "Set KLAS_QT_WINDOWS_ARCHIVE to another copy of it, or make one from Debian 13's" >&2
        echo "source with scripts/build-qt-windows.sh (about 25 minutes on two cores)." >&2
        exit 1
    fi
    # moc, rcc and uic come from Debian 13, here or in a root of it that only root can make.
    if ! here_natively && [ "$(id -u)" -ne 0 ]; then
        echo "This Debian's Qt tools are $(host_tools), but the Qt for Windows is $qt_version:" \
            "run make windows as root, which builds in a Debian 13 root, or on Debian 13." >&2
        exit 1
    fi
    ;;
build)
    if ! here_natively; then
        in_debian13_root
        exit
    fi
    bash scripts/install-deps.sh windows
    unpack_qt
    # shellcheck disable=SC2086  # CMAKE_FLAGS holds several flags
    cmake --preset windows -B "$build" ${CMAKE_FLAGS:-}
    cmake --build "$build" -j "$(nproc)"
    cmake --build "$build" --target packages
    ;;
test)
    if ! here_natively; then
        in_debian13_root
        # This Debian's own Wine (8 on Debian 12) runs the unit and window tests again: the
        # file layer's promises under another Wine's emulation of Win32.
        home=$HOME
        home_before=$(home_listing "$home")
        start_wine wine8
        echo "The unit and window tests again, under this Debian's $(wine --version):"
        xvfb-run -a -s "-screen 0 1280x1024x24" bash scripts/ctest.sh "$build" "$(nproc)"
        wineserver -k || true
        if [ "$(home_listing "$home")" != "$home_before" ]; then
            echo "The Windows tests changed the home folder $home:" >&2
            diff <(echo "$home_before") <(home_listing "$home") >&2 || true
            exit 1
        fi
        exit
    fi
    home=$HOME
    home_before=$(home_listing "$home")
    start_wine
    echo "The tests under $(wine --version):"
    # Side by side, each test in a folder of its own: the prefix's C:\klas318 is left alone.
    data_folder() {
        (cd "$WINEPREFIX/drive_c" && find klas318 -exec stat -c '%n %s %Y' {} + 2> /dev/null | sort) || true
    }
    before=$(data_folder)
    # On an X server: one test draws on the Windows platform itself, in Wine's own Tahoma.
    KLAS_EXPECTED_FONT=Tahoma xvfb-run -a -s "-screen 0 1280x1024x24" \
        bash scripts/ctest.sh "$build" "$(nproc)"
    if [ "$(data_folder)" != "$before" ]; then
        echo "The tests changed C:\\klas318 of the Wine prefix: a test writes outside its own folder." >&2
        exit 1
    fi
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    # The zip holds the programs at its top, with no folder inside to open first, and its
    # README in Windows' line ends.
    python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); names = z.namelist()
if "Quorvel1.exe" not in names or "licences/" not in names: sys.exit("zip: no Quorvel1.exe at the top")
text = z.read("README.txt")
if text.count(b"\n") != text.count(b"\r\n") or b"\r\n" not in text: sys.exit("zip: README.txt not in CR LF")' \
        "$build/klas318-$version-windows.zip"
    # First, where the windows put their controls, for the harnesses that click them.
    xvfb-run -a -s "-screen 0 1280x1024x24" bash tests/e2e/with_window_manager.sh \
        "$build/openbox.log" bash -c '
        wine "$0/control_places.exe" -platform offscreen > "$0/control_places.txt"
        exec python3 tests/e2e/run_wine_e2e.py --programs "$0/klas318-$1-windows" \
            --out-dir "$0/e2e" --installer "$0/klas318-$1-setup.exe" \
            --client "$0/uia_client.exe" --places "$0/control_places.txt"' "$build" "$version"
    uia_scenarios
    wineserver -k || true
    if [ "$(home_listing "$home")" != "$home_before" ]; then
        echo "The Windows tests changed the home folder $home:" >&2
        diff <(echo "$home_before") <(home_listing "$home") >&2 || true
        exit 1
    fi
    ;;
uia)
    if ! here_natively; then
        in_debian13_root
        exit
    fi
    start_wine
    uia_scenarios
    ;;
bench)
    # This Debian's Wine, beside the Linux bench: on Debian 12 its Wine 8, in a prefix of its own.
    if here_natively; then start_wine; else start_wine wine8; fi
    # The programs from the folder that the zip and installer ship (stripped, with the DLLs
    # they ship with), and the baseline stripped the same way beside them.
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")
    shipped=$build/bench-shipped
    rm -rf "$shipped" && cp -r "$build/klas318-$version-windows" "$shipped"
    "$strip" -o "$shipped/plain_controls.exe" "$build/plain_controls.exe"
    xvfb-run -a -s "-screen 0 1280x1024x24" "$3" --wine "$shipped" "${4:-15}" "${5:-typical}"
    ;;
save-bench)
    if here_natively; then start_wine; else start_wine wine8; fi
    wine "$build/save_bench.exe" "${3:-41}"
    ;;
*)
    echo "usage: windows.sh check | build|test|uia|bench|save-bench BUILD_DIR [STARTUP_BENCH] [ROUNDS]" >&2
    exit 2
    ;;
esac
