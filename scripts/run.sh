#!/usr/bin/env bash
# Sets up the machine, builds the engine and renders the sample page headless to a PNG.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
build="${TW_BUILD_DIR:-$here/build/release}"
out="${1:-$here/out/sample.png}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
mkdir -p "$(dirname "$out")"
"$build/tools/twheadless/twheadless" "$out"
