#!/bin/sh
# Lists the test cases that skipped themselves (QtTest's SKIP lines) in the last ctest run of
# each build folder given, then sums up the cases of all those runs. ctest counts a program
# whose cases skipped as passed, so this is where a skip shows.
# Usage: scripts/skipped.sh BUILD_DIR...
set -eu

passed=0
failed=0
skipped=0
for build_dir in "$@"; do
    log=$build_dir/Testing/Temporary/LastTest.log
    if [ ! -f "$log" ]; then
        echo "No test run in $build_dir" >&2
        exit 1
    fi
    # ctest writes each program's output as one block that starts with "N/M Test: NAME";
    # each QtTest program ends its output with "Totals: P passed, F failed, S skipped, ...".
    # The last line printed holds the three sums.
    result=$(awk -v dir="$build_dir" '
        /^[0-9]+\/[0-9]+ Test: / { name = $3 }
        /^SKIP   : / { line = $0; sub(/^SKIP   : +/, "", line); print "  " dir "/" name ": " line }
        /^Totals: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped/ { p += $2; f += $4; s += $6 }
        END { print p + 0, f + 0, s + 0 }
    ' "$log")
    printf '%s\n' "$result" | sed '$d'
    sums=$(printf '%s\n' "$result" | tail -n 1)
    passed=$((passed + ${sums%% *}))
    rest=${sums#* }
    failed=$((failed + ${rest%% *}))
    skipped=$((skipped + ${rest#* }))
done
if [ "$skipped" -eq 0 ]; then
    echo "Skipped: none of the test cases"
else
    echo "Skipped: $skipped test cases, listed above with the reason each gave; they did not run"
fi
echo "Cases: $passed passed, $failed failed, $skipped skipped"
