#!/usr/bin/env bash
# Runs each named fuzz target for a bounded time on its seeds and prints the executions.
#   fuzz/run.sh <build dir> <seconds per target> <target>...
# New inputs go to <build dir>/fuzz-corpus/<target>, crashes to <build dir>/fuzz-findings/;
# the committed seeds in fuzz/corpus/ are only read.
set -uo pipefail

build=$1 seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
failed=()
for target in "$@"; do
    work="$build/fuzz-corpus/$target"
    findings="$build/fuzz-findings"
    mkdir -p "$work" "$findings"
    log="$build/fuzz-$target.log"
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
        -artifact_prefix="$findings/$target-" "$work" "$here/corpus/$target" >"$log" 2>&1
    rc=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "fuzz $target: ${runs:-?} executions in ${seconds}s, $(ls "$work" | wc -l) inputs kept"
    if [ "$rc" -ne 0 ]; then
        echo "fuzz $target: FAILED (exit $rc), see $log and $findings/" >&2
        failed+=("$target")
    fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz: failures in ${failed[*]}" >&2; exit 1; }
