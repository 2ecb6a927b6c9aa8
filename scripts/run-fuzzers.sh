#!/usr/bin/env bash
# Runs each libFuzzer harness for SECONDS (default 180) from its seed corpus and writes what
# each did (executions, coverage, findings) to BUILD/fuzz-report.txt.
# Usage: run-fuzzers.sh BUILD [SECONDS]
set -euo pipefail
build=$1
seconds=${2:-180}
root=$(cd "$(dirname "$0")/.." && pwd)
report="$build/fuzz-report.txt"
: > "$report"
status=0
for harness in fuzz_field_file fuzz_register_load fuzz_marks_load fuzz_text_stream fuzz_numbers; do
    corpus="$build/corpus/$harness"
    artifacts="$build/artifacts/$harness/"
    mkdir -p "$corpus" "$artifacts"
    cp -n "$root/fuzz/seeds/$harness/"* "$corpus/" 2>/dev/null || true
    log="$build/$harness.log"
    set +e
    "$build/fuzz/$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=4096 -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus" > "$log" 2>&1
    rc=$?
    set -e
    runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || echo "?")
    cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || echo "cov: ?")
    if [ $rc -eq 0 ]; then result="no finding"; else result="FINDING (exit $rc), see $log"; status=1; fi
    printf '%-20s %10s executions  %-22s %s\n' "$harness" "$runs" "$cov" "$result" | tee -a "$report"
done
exit $status
