#!/usr/bin/env bash
# ctest over BUILD_DIR, JOBS tests at a time, with any further ctest arguments. With NO_SKIPS=1
# (CI, as root) a test that reports itself skipped fails the run: everything must run there.
set -euo pipefail
build=$1
jobs=$2
shift 2
log="$build/ctest-output.log"
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log"
if [ "${NO_SKIPS:-}" = 1 ] && grep -q "(Skipped)" "$log"; then
    echo "Skipped here, where every test must run:" >&2
    grep "(Skipped)" "$log" >&2
    exit 1
fi
