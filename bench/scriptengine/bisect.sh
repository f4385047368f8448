#!/bin/sh
# Builds the script-engine benchmark on stock QuickJS and on every prefix of our patch series (each
# quickjs.c compiled on its own, as the patch leaves it), then runs the chosen benchmarks interleaved,
# each build in its own process, and prints each prefix's median against stock.
# Usage: bench/scriptengine/bisect.sh [benchmark regex (BM_PropertyLoop)] [rounds (9)]
# Builds and outputs go to a temporary folder, removed at the end.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
filter=${1:-BM_PropertyLoop}
rounds=${2:-9}
jobs=${JOBS:-4}
tar=$root/.deps/quickjs_2025.04.26.orig.tar.xz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
patches=$(grep -v '^#' "$root/third_party/quickjs/series")
build() { # $1 label, $2 number of patches
    d=$work/$1
    mkdir -p "$d"
    tar -xJf "$tar" -C "$d" --strip-components=1
    k=0
    for p in $patches; do
        [ $k -lt "$2" ] || break
        (cd "$d" && patch -s -p1 --batch -i "$root/third_party/quickjs/$p")
        k=$((k + 1))
    done
    for f in quickjs libregexp libunicode cutils dtoa; do
        cc -O3 -DNDEBUG -fwrapv -w -D_GNU_SOURCE -DCONFIG_VERSION='"2025.04.26"' -c "$d/$f.c" -o "$d/$f.o"
    done
    # Functions that later patches' companion files define are never reached by these scripts.
    c++ -O3 -DNDEBUG -std=c++20 -I"$d" "$root/bench/scriptengine/ScriptEngineBench.cpp" "$d"/*.o -o "$d/bench" \
        -Wl,--unresolved-symbols=ignore-all -lbenchmark -lpthread -lm
}
n=$(echo "$patches" | wc -l)
labels=""
k=0
while [ $k -le "$n" ]; do
    label=$(printf 'p%02d' $k)
    build "$label" $k &
    labels="$labels $label"
    k=$((k + 1))
    [ $((k % jobs)) -ne 0 ] || wait # at most $jobs compilers at once
done
wait
names=$("$work/p00/bench" --benchmark_list_tests | grep -E "$filter")
bins=""
for l in $labels; do bins="$bins $work/$l/bench"; done
"$root/bench/common/interleave.sh" "$rounds" 0.2 $names -- $bins >"$work/out"
awk -v w="$work/" '{ sub(w, "", $1); sub("/bench", "", $1); t[$1 " " $2] = $3; if ($1 == "p00") s[$2] = $3; l[NR] = $1 " " $2 }
    END { for (i = 1; i <= NR; i++) { split(l[i], q, " ");
          printf "%s %-26s %9.3f ms  vs stock %.3f\n", q[1], q[2], t[l[i]], t[l[i]] / s[q[2]] } }' "$work/out"
echo "$patches" | awk '{ printf "p%02d = up to %s\n", NR, $0 }'
