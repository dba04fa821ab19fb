#!/bin/sh
# Builds the record fuzzer with clang in its own folder and runs it for a while.
# Usage: fuzz/run.sh [BUILD_DIR] [SECONDS]   (defaults: build-fuzz in the source tree, 30)
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build-fuzz}
seconds=${2:-30}

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -G Ninja \
    -DDUOSURF_FUZZ=ON -DDUOSURF_TESTS=OFF -DDUOSURF_BENCH=OFF
cmake --build "$build_dir" --target fuzz_records

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT

# Seeds: the first byte picks how the rest is cut into pieces (0: in one piece).
seed() {
    name=$1
    shift
    printf "$@" >"$corpus/$name"
}
seed empty '\000\000\000\000\000\000'
seed reset '\000\000\000\006Reset:\000\000'
seed close '\003\001\000\023CloseDownConnection\000\000'
seed navigate '\005\000\000\024Navigate:http://a:80\000\000\000\000\010SetPort:\000\000'
seed list '\007\000\000\001X\003\000\001a\000\377\003\000abc\000\000\000\000'
seed wide '\011\000\000\377\377\377\003\000\000\000abc\377\377\001\000\000\000\000'
seed ffff '\002\000\000\377\376\377\000\000'

mkdir -p "$build_dir/fuzz-artifacts"
"$build_dir/fuzz/fuzz_records" -max_total_time="$seconds" -max_len=70000 \
    -artifact_prefix="$build_dir/fuzz-artifacts/" "$corpus"
