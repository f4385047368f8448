#!/bin/sh
# Builds one in-tree benchmark program (bench/*/bench.cmake) in a Release build of the engine and prints its path.
# Usage: engine-bench.sh TARGET [build dir (build/rel)]
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
target=$1
build=${2:-${BENCH_BUILD:-$root/build/rel}}
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTW_DEPS_DIR="${TW_DEPS_DIR:-$root/.deps}" >/dev/null
ninja -C "$build" -j "${JOBS:-3}" "$target" >&2
echo "$build/$target"
