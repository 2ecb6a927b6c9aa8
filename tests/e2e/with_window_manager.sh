#!/usr/bin/env bash
# On the X server of DISPLAY: starts openbox (its log in LOG), waits until it manages the
# screen (ten seconds at most), then runs COMMAND.   with_window_manager.sh LOG COMMAND...
set -euo pipefail
log=$1
shift
openbox > "$log" 2>&1 &
for _ in $(seq 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "window id"; then
        exec "$@"
    fi
    sleep 0.1
done
echo "openbox did not take the screen within ten seconds (see $log)" >&2
exit 1
