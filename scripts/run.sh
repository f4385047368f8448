#!/usr/bin/env bash
# Sets up the machine, builds the engine and runs its main job.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
build="${TW_BUILD_DIR:-$here/build/release}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
echo "run: engine built at $build/libTwKit.so"
