#!/usr/bin/env bash
# Inside the Debian 13 root: the UI Automation scenarios under its Wine, on an X server of their
# own with a window manager.   wine_uia.sh PROJECT BUILD_DIR VERSION
set -euo pipefail
cd "$1"
build=$2
version=$3
export WINEPREFIX="$PWD/$build/wine10" WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    # Never piped: Wine's server inherits the pipe, and the reader would wait forever.
    wineboot --init > "$build/wineboot10.log" 2>&1
    wineserver -w
fi
trap 'wineserver -k || true' EXIT
bash scripts/start-wine.sh "$build/wine10-services.log"
xvfb-run -a -s "-screen 0 1280x1024x24" bash tests/e2e/with_window_manager.sh \
    "$build/openbox10.log" python3 tests/e2e/run_wine_uia.py \
    --programs "$build/klas318-$version-windows" --client "$build/uia_client.exe" \
    --places "$build/control_places.txt" --out-dir "$build/e2e-uia"
