#!/bin/sh
# Lists the test cases that skipped themselves (QtTest's SKIP lines) in the last ctest run of
# each build folder given, then one summary line. ctest counts a program whose cases skipped
# as passed, so this is the only place a skip shows.
# Usage: scripts/skipped.sh BUILD_DIR...
set -eu

total=0
for build_dir in "$@"; do
    log=$build_dir/Testing/Temporary/LastTest.log
    if [ ! -f "$log" ]; then
        echo "No test run in $build_dir" >&2
        exit 1
    fi
    # ctest writes each program's output as one block that starts with "N/M Test: NAME".
    skips=$(awk -v dir="$build_dir" '
        /^[0-9]+\/[0-9]+ Test: / { name = $3 }
        /^SKIP   : / { sub(/^SKIP   : +/, ""); print "  " dir "/" name ": " $0 }
    ' "$log")
    if [ -n "$skips" ]; then
        printf '%s\n' "$skips"
        total=$((total + $(printf '%s\n' "$skips" | wc -l)))
    fi
done
if [ "$total" -eq 0 ]; then
    echo "Skipped: none of the test cases"
else
    echo "Skipped: $total test cases, listed above with the reason each gave; they did not run"
fi
