#!/bin/bash
# Builds the page-window benchmark (Release) against the static libraries of a Release build of the engine and
# runs each benchmark in its own process, window and peer interleaved: 1,000 timers (peer: a std::multimap timer
# list), a 10,000-message burst from a host thread, localStorage set+get through the window (peer: the raw store).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${BENCH_BUILD:-$root/build/rel}"
out="${BENCH_OUT:-$root/build/bench-window}"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTW_DEPS_DIR="${TW_DEPS_DIR:-$root/.deps}"
cmake --build "$build" -j "${JOBS:-3}" --target tw_core_html tw_core_script tw_core_helper tw_storage tw_scriptengine \
    tw_common_private bx tinystl bimg twbundle yoga quickjs_engine
qjs="$(ls -d "$build"/_deps/quickjs-* | head -1)"
mkdir -p "$out"
libs=$(find "$build/src" "$build" -maxdepth 4 -name 'lib*.a' ! -name 'libquickjs_tool.a' | sort -u)
g++ -std=c++20 -O2 -DNDEBUG -D_GNU_SOURCE -I"$root/src" -I"$root/src/platform" -I"$root/include" -I"$qjs" \
    "$here/WindowBench.cpp" -Wl,--start-group $libs -Wl,--end-group $(pkg-config --libs libzip) \
    -lbenchmark -lz -lcrypto -pthread -ldl -lm -o "$out/window_bench"
for round in 1 2 3; do
    for b in BM_WindowTimers1000 BM_MultimapTimers1000 BM_WindowMessageBurst10000 BM_WindowLocalStorageSetGet \
        BM_RawStoreSetGet; do
        "$out/window_bench" --benchmark_filter="^$b\$" --benchmark_min_warmup_time=0.2 --benchmark_min_time=0.5 \
            2>/dev/null | grep "^BM_" || true
    done
done
