#!/bin/sh
# Builds the fuzz targets with clang in their own folder and runs each for a while: the record
# reader, then the main window's command dispatch.
# Usage: fuzz/run.sh [BUILD_DIR] [SECONDS_PER_TARGET]   (defaults: build-fuzz in the source tree, 30)
# FUZZ_FLAGS adds libFuzzer flags to both runs, for instance "-jobs=3 -workers=3".
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build-fuzz}
# Absolute, since each fuzzer runs in a folder of its own below it.
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)
seconds=${2:-30}

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -G Ninja \
    -DDUOSURF_FUZZ=ON -DDUOSURF_TESTS=OFF -DDUOSURF_BENCH=OFF
cmake --build "$build_dir" --target fuzz_records fuzz_dispatch

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
mkdir "$corpus/records" "$corpus/dispatch"

# Record reader seeds: the first byte picks how the rest is cut into pieces (0: in one piece).
seed() {
    name=$1
    shift
    printf "$@" >"$corpus/records/$name"
}
seed empty '\000\000\000\000\000\000'
seed reset '\000\000\000\006Reset:\000\000'
seed close '\003\001\000\023CloseDownConnection\000\000'
seed navigate '\005\000\000\024Navigate:http://a:80\000\000\000\000\010SetPort:\000\000'
seed list '\007\000\000\001X\003\000\001a\000\377\003\000abc\000\000\000\000'
seed wide '\011\000\000\377\377\377\003\000\000\000abc\377\377\001\000\000\000\000'
seed ffff '\002\000\000\377\376\377\000\000'

# Dispatch seeds: the records a friend sends, one file per command and a few sequences.
# record TEXT [CLOSE]: the bytes of one record with an ASCII text below 65534 bytes.
octal() {
    printf "\\$(printf '%03o' "$1")"
}
record() {
    octal "${2:-0}"
    octal 0
    if [ ${#1} -lt 255 ]; then
        octal ${#1}
    else
        octal 255
        octal $((${#1} % 256))
        octal $((${#1} / 256))
    fi
    printf '%s' "$1"
    printf '\000\000'
}
dispatch() {
    name=$1
    shift
    for text in "$@"; do
        record "$text"
    done >"$corpus/dispatch/$name"
}
dispatch close CloseDownConnection
dispatch settext 'SetText:Wait for friend...'
dispatch setport 'SetPort:4711'
dispatch setport-sign 'SetPort: -2147483649x'
dispatch version 'CheckVersion:10'
dispatch version-old 'CheckVersion:9'
dispatch test1 'Test1:http://a.example/'
dispatch testfailed 'TestFailed:http://b.example/'
dispatch reset 'Reset:'
dispatch display 'Display:Test succeeded. The both browsers report showing the same page.'
dispatch navigate 'Navigate:http://a.example/'
dispatch navigate-https 'Navigate:https://b.example/'
dispatch navigate-file 'Navigate:file:///etc/passwd'
dispatch unknown 'DoReconnect:'
dispatch display-long "Display:$(printf '%300s' '')"
dispatch follow 'Navigate:http://a.example/' 'Navigate:http://b.example/' 'Reset:' \
    'Navigate:http://c.example/' 'Test1:http://c.example/' 'Test1:http://d.example/'
dispatch notices 'Display:one' 'TestFailed:http://e.example/' 'Display:two' 'SetText:'
# What a hostile friend sends: markup that rich text layout cannot survive, a notice longer than
# anyone reads, and a burst of ports that each used to cost a write of the profile.
dispatch settext-nested-tables "SetText:$(i=0; while [ $i -lt 3000 ]; do printf '<table><tr><td>'; i=$((i + 1)); done)"
dispatch display-markup "Display:$(i=0; while [ $i -lt 2000 ]; do printf '<div><b>'; i=$((i + 1)); done)"
dispatch display-huge "Display:$(printf '%65000s' '' | tr ' ' 'n')"
i=0
while [ $i -lt 2000 ]; do
    record "SetPort:$((1000 + i))"
    i=$((i + 1))
done >"$corpus/dispatch/setport-burst"
{
    record 'Navigate:http://a.example/' 1
    record 'Display:after the close'
} >"$corpus/dispatch/closeflag"

mkdir -p "$build_dir/fuzz-artifacts" "$build_dir/fuzz-logs/records" "$build_dir/fuzz-logs/dispatch"
# Each runs in a folder of its own, where libFuzzer leaves the logs of its jobs (-jobs).
# shellcheck disable=SC2086 # FUZZ_FLAGS is a list of flags
(cd "$build_dir/fuzz-logs/records" &&
    "$build_dir/fuzz/fuzz_records" -max_total_time="$seconds" -max_len=70000 ${FUZZ_FLAGS:-} \
        -artifact_prefix="$build_dir/fuzz-artifacts/records-" "$corpus/records")
# shellcheck disable=SC2086
(cd "$build_dir/fuzz-logs/dispatch" &&
    "$build_dir/fuzz/fuzz_dispatch" -max_total_time="$seconds" -max_len=70000 ${FUZZ_FLAGS:-} \
        -artifact_prefix="$build_dir/fuzz-artifacts/dispatch-" "$corpus/dispatch")
