#!/usr/bin/env bash
# The Windows build and its tests under Wine, from this Debian machine.
#   windows.sh check             say what the build needs that no package gives, if it is missing
#   windows.sh build BUILD_DIR   unpack the Qt for Windows (once), cross-build the programs and
#                                their tests, make the folder, zip and installer
#   windows.sh test BUILD_DIR    run the tests under Wine: the unit and window tests, then the
#                                programs end to end on an X server, the installer included
#   windows.sh uia BUILD_DIR     the programs read through UI Automation and driven by keyboard,
#                                under Debian 13's Wine 10 (whose UI Automation answers another
#                                process; Debian 12's Wine 8 hangs), in a Debian 13 root that
#                                it makes in BUILD_DIR/debian-13 (as root; kept for the next run)
#   windows.sh bench BUILD_DIR STARTUP_BENCH [ROUNDS [FILES]]
#                                the programs' start-up under Wine, as shipped (stripped), against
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
packed=qt6-base-6.4.2+dfsg-10-mingw-w64-x86_64-shared.tar.xz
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

unpack_qt() {
    [ -f "$qt/qt6-mingw/lib/cmake/Qt6/qt.toolchain.cmake" ] && return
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
    rm -rf "$qt" && mv "$qt.partial" "$qt"
}

# Wine's own prefix in the build folder, made once, and its server kept running between the
# tests (each program then starts in a tenth of the time).
start_wine() {
    export WINEPREFIX="$PWD/$build/wine" WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        # Never piped: Wine's server inherits the pipe, and the reader would wait forever.
        wineboot --init > "$build/wineboot.log" 2>&1
        # Its work done and its server gone before the one for every test starts.
        wineserver -w
    fi
    # As on Windows, a name that starts with a dot hides nothing: Wine hides such files unless
    # told not to, and the tests of what a save hides would pass blind.
    if ! grep -q '"ShowDotFiles"="Y"' "$WINEPREFIX/user.reg" 2> /dev/null; then
        wineserver -k 2> /dev/null || true
        wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f > "$build/wine-reg.log" 2>&1
        wineserver -w
    fi
    trap 'wineserver -k || true' EXIT
    # One server for every test (unless one runs already, from a run before).
    bash scripts/start-wine.sh "$build/wine-services.log"
}

case $mode in
check)
    # Before anything is installed: what the build needs that no package gives.
    if [ ! -f "$qt/qt6-mingw/lib/cmake/Qt6/qt.toolchain.cmake" ] &&
        { [ -z "$archive" ] || [ ! -f "$archive" ]; }; then
        echo "No Qt for Windows: make windows needs the packed Qt 6.4.2 for Windows ($packed)," >&2
        echo "which the team hands out with the project in ../shared/windows/ beside the clone." >&2
        echo "Set KLAS_QT_WINDOWS_ARCHIVE to another copy of it, or make one from Debian's source" >&2
        echo "with scripts/build-qt-windows.sh (about 20 minutes on two cores)." >&2
        exit 1
    fi
    # moc, rcc and uic come from this Debian, and must be of the prefix's version.
    host=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null ||
        apt-cache policy qt6-base-dev-tools 2>/dev/null | sed -n 's/^ *Candidate: //p')
    case $host in
    6.4.2* | "" | "(none)") ;;
    *)
        echo "This Debian's Qt tools are $host, but the Qt for Windows is 6.4.2, whose headers" >&2
        echo "cannot compile the newer moc's code: build on Debian 12, or make a Qt for Windows" >&2
        echo "of $host with scripts/build-qt-windows.sh." >&2
        exit 1
        ;;
    esac
    ;;
build)
    unpack_qt
    # shellcheck disable=SC2086  # CMAKE_FLAGS holds several flags
    cmake --preset windows -B "$build" ${CMAKE_FLAGS:-}
    cmake --build "$build" -j "$(nproc)"
    cmake --build "$build" --target packages
    ;;
test)
    start_wine
    # Side by side, each test in a folder of its own: the prefix's C:\klas318 is left alone.
    data_folder() {
        (cd "$WINEPREFIX/drive_c" && find klas318 -exec stat -c '%n %s %Y' {} + 2> /dev/null | sort) || true
    }
    before=$(data_folder)
    bash scripts/ctest.sh "$build" "$(nproc)"
    if [ "$(data_folder)" != "$before" ]; then
        echo "The tests changed C:\\klas318 of the Wine prefix: a test writes outside its own folder." >&2
        exit 1
    fi
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    # The zip holds the programs at its top, with no folder inside to open first.
    python3 -c 'import sys, zipfile; names = zipfile.ZipFile(sys.argv[1]).namelist()
sys.exit(0 if "Quorvel1.exe" in names and "licences/" in names else "zip: no Quorvel1.exe at the top")' \
        "$build/klas318-$version-windows.zip"
    # First, where the windows put their controls, for the harnesses that click them.
    xvfb-run -a -s "-screen 0 1280x1024x24" bash tests/e2e/with_window_manager.sh \
        "$build/openbox.log" bash -c '
        wine "$0/control_places.exe" -platform offscreen > "$0/control_places.txt"
        exec python3 tests/e2e/run_wine_e2e.py --programs "$0/klas318-$1-windows" \
            --out-dir "$0/e2e" --installer "$0/klas318-$1-setup.exe" \
            --client "$0/uia_client.exe" --places "$0/control_places.txt"' "$build" "$version"
    bash scripts/windows.sh uia "$build"
    ;;
uia)
    if [ "$(id -u)" -ne 0 ]; then
        echo "SKIPPED: the UI Automation checks run in a Debian 13 root, which only root can make." >&2
        exit 0
    fi
    started=$SECONDS
    root=$build/debian-13
    bash scripts/debian-root.sh make "$root" trixie wine wine64 xvfb xauth openbox xdotool \
        x11-utils python3 fonts-liberation
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    echo "The Debian 13 root is ready after $((SECONDS - started)) s."
    bash scripts/debian-root.sh run "$root" --bind "$PWD" \
        bash "$PWD/tests/e2e/wine_uia.sh" "$PWD" "$build" "$version"
    echo "The UI Automation checks took $((SECONDS - started)) s in all."
    ;;
bench)
    start_wine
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
    start_wine
    wine "$build/save_bench.exe" "${3:-41}"
    ;;
*)
    echo "usage: windows.sh check | build|test|uia|bench|save-bench BUILD_DIR [STARTUP_BENCH] [ROUNDS]" >&2
    exit 2
    ;;
esac
