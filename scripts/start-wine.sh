#!/usr/bin/env bash
# Starts Wine's server for WINEPREFIX (unless one runs already) and its services, and returns
# once the desktop process that their start leaves has ended.   start-wine.sh LOG
# That desktop takes its display from the program that started it, and a window program
# started while it stays (about three seconds) joins it: started outside an X server, it
# leaves that window and every later one without a driver ("no driver could be loaded").
set -euo pipefail
log=$1
wineserver -p 2> /dev/null || true
# The services stay and hold their output open: never a caller's (CTest, or a pipe, would
# wait for its end).
wine cmd /c exit > "$log" 2>&1

desktop_of_this_prefix() {
    local command
    # From /proc itself: a Debian root made for the tests may have no pgrep. A process that
    # ends meanwhile has nothing left to read.
    for command in $(grep -lsa 'explorer\.exe' /proc/[0-9]*/cmdline); do
        if { tr '\0' '\n' < "${command%/cmdline}/environ"; } 2> /dev/null |
            grep -qxF "WINEPREFIX=$WINEPREFIX"; then
            return 0
        fi
    done
    return 1
}
for _ in $(seq 200); do
    desktop_of_this_prefix || exit 0
    sleep 0.1
done
echo "Wine's desktop process of $WINEPREFIX did not end within twenty seconds" >&2
exit 1
