#!/usr/bin/env bash
# Runs each libFuzzer harness for SECONDS (default 180) from its seed corpus and writes what
# each did (executions, coverage, findings) to BUILD/fuzz-report.txt; with DOC, also puts that
# table, with the day and the commit, into DOC between its fuzzing table's markers.
# Usage: run-fuzzers.sh BUILD [SECONDS [DOC]]
set -euo pipefail
build=$1
seconds=${2:-180}
doc=${3:-}
root=$(cd "$(dirname "$0")/.." && pwd)
report="$build/fuzz-report.txt"
begin='<!-- fuzzing table: written by make fuzz (scripts/run-fuzzers.sh) -->'
end='<!-- end of the fuzzing table -->'
if [ -n "$doc" ] && { ! grep -qxF "$begin" "$doc" || ! grep -qxF "$end" "$doc"; }; then
    echo "run-fuzzers.sh: $doc has no fuzzing table's markers" >&2
    exit 2
fi
# The commit the harnesses were built from, as the run starts: the tree may change meanwhile.
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo "unknown")
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
    commit="$commit with changes not committed"
fi
: > "$report"
rows=()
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
    edges=$(sed -n 's/^cov: \([0-9]*\) ft: \([0-9]*\)$/\1 \/ \2/p' <<< "$cov")
    found=none
    if [ $rc -ne 0 ]; then found="exit $rc: see \`$(basename "$log")\` and \`artifacts/$harness/\`"; fi
    grouped=$(sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<< "$runs")
    rows+=("| \`$harness\` | $grouped | ${edges:-?} | $found |")
done

if [ -n "$doc" ]; then
    table=$(
        echo "$begin"
        echo "Last run, $(date -u +%F), of commit $commit, $seconds seconds each:"
        echo
        echo "| harness | executions | coverage (edges / features) | findings |"
        echo "|---|---:|---:|---|"
        printf '%s\n' "${rows[@]}"
        echo
        echo "$end"
    )
    # The lines between the markers (the markers too) give way to the new table.
    TABLE=$table awk -v begin="$begin" -v end="$end" '
        $0 == begin { print ENVIRON["TABLE"]; skip = 1; next }
        $0 == end { skip = 0; next }
        !skip { print }' "$doc" > "$doc.new"
    mv "$doc.new" "$doc"
fi
exit $status
