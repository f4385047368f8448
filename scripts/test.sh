#!/usr/bin/env bash
# Sets up the machine, builds the sanitizer configuration and runs every test.
# Settings (environment): TW_BUILD_DIR (default build/asan), TW_JOBS (default: all cores),
# TW_DEPS_DIR (default .deps), TW_SANITIZE (ON, OFF or thread; default ON), TW_WERROR (ON/OFF, default ON: a compiler
# warning in the engine's own code fails the build).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
case "${1:-}" in
-h | --help)
    echo "usage: scripts/test.sh   (installs what is missing, builds $here/build/asan, runs every test)"
    exit 0
    ;;
"") ;;
*) echo "test.sh: takes no arguments (see --help)" >&2; exit 2 ;;
esac
build="${TW_BUILD_DIR:-$here/build/asan}"
jobs="${TW_JOBS:-$(nproc)}"
# One deps folder for the fetch and the build.
export TW_DEPS_DIR="$(realpath -m -- "${TW_DEPS_DIR:-$here/.deps}")"
"$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW_SANITIZE="${TW_SANITIZE:-ON}" \
    -DTW_BUILD_TESTS=ON -DTW_DEPS_DIR="$TW_DEPS_DIR" -DTW_WERROR="${TW_WERROR:-ON}"
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 600
