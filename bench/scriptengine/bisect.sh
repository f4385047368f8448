#!/bin/sh
# Bisects the cost of our QuickJS patch series: builds stock QuickJS and every prefix of the series
# (each quickjs.c compiled on its own, as the patches leave it), and optionally the engine's own
# translation unit from a bench build, then runs LoopDriver.c on each, interleaved, under perf stat.
# CPU time per build (median and fastest of the rounds); instruction counts too, from perf where the machine
# exposes the counter, else from cachegrind (one call of run()).
# Usage: bench/scriptengine/bisect.sh [script file (the property loop)] [rounds (7)] [se-bench build dir]
# Builds and outputs go to a temporary folder, removed at the end.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
script=${1:-}
rounds=${2:-7}
sebuild=${3:-}
jobs=${JOBS:-2}
tar=$root/.deps/quickjs_2025.04.26.orig.tar.xz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
patches=$(grep -v '^#' "$root/third_party/quickjs/series")
driver() { # $1 build dir, $2 include dir, $3... objects or libraries
    d=$1
    inc=$2
    shift 2
    cc -O3 -DNDEBUG -I"$inc" -c "$root/bench/scriptengine/LoopDriver.c" -o "$d/driver.o"
    # Functions that the engine's companion files define are never reached by the script: stubs.
    c++ "$d/driver.o" "$@" -o "$d/drv" -lm -lpthread 2>"$d/link.txt" || {
        # Variables (declared extern in the sources) become zeroed data, functions return 0.
        for sym in $(sed -n "s/.*undefined reference to \`\([A-Za-z0-9_]*\)'.*/\1/p" "$d/link.txt" | sort -u); do
            if grep -qE "extern [^(;]*[ *]$sym *;" "$inc"/*.h "$inc"/*.c 2>/dev/null; then
                echo "long long $sym[4];"
            else
                echo "long $sym(void) { return 0; }"
            fi
        done >"$d/stubs.c"
        cc -c "$d/stubs.c" -o "$d/stubs.o"
        c++ "$d/driver.o" "$d/stubs.o" "$@" -o "$d/drv" -lm -lpthread
    }
}
build() { # $1 label, $2 number of patches
    d=$work/$1
    mkdir -p "$d/src"
    tar -xJf "$tar" -C "$d/src" --strip-components=1
    k=0
    for p in $patches; do
        [ $k -lt "$2" ] || break
        (cd "$d/src" && patch -s -p1 --batch -i "$root/third_party/quickjs/$p")
        k=$((k + 1))
    done
    for f in quickjs libregexp libunicode cutils dtoa; do
        cc -O3 -DNDEBUG -fwrapv -w -D_GNU_SOURCE -DCONFIG_VERSION='"2025.04.26"' -c "$d/src/$f.c" -o "$d/$f.o"
    done
    driver "$d" "$d/src" "$d"/quickjs.o "$d"/libregexp.o "$d"/libunicode.o "$d"/cutils.o "$d"/dtoa.o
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
if [ -n "$sebuild" ]; then
    mkdir -p "$work/engine"
    driver "$work/engine" "$sebuild/patched" "$sebuild/libqjs_patched.a"
    labels="$labels engine"
fi
# Without a hardware instruction counter (virtual machines), cachegrind counts them: exact, so once per build.
counter=perf
perf stat -x, -e instructions:u -o "$work/probe" true 2>/dev/null || true
if ! grep -q '^[0-9]' "$work/probe" 2>/dev/null && command -v valgrind >/dev/null; then
    counter=valgrind
    for l in $labels; do
        [ -x "$work/$l/drv" ] || continue
        valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$work/$l/drv" 1 $script 2>&1 >/dev/null |
            awk -v l="$l" '/I +refs/ { gsub(",", "", $4); print l, $4 }' >>"$work/ir"
    done
fi
r=0
while [ $r -lt "$rounds" ]; do
    for l in $labels; do
        [ -x "$work/$l/drv" ] || continue
        perf stat -x, -e task-clock,instructions:u -o "$work/$l.stat" "$work/$l/drv" 10 $script >/dev/null
        awk -F, -v l="$l" -v c="$counter" -v irf="$work/ir" '$3 ~ /^task-clock/ { t = $1 } $3 ~ /^instructions/ { i = $1 + 0 }
            END { if (c == "valgrind") while ((getline line < irf) > 0) { split(line, f, " "); if (f[1] == l) i = f[2] }
                  print l, t, i }' "$work/$l.stat" >>"$work/out"
    done
    r=$((r + 1))
done
# CPU time: median and fastest round; instructions (exact) where the machine exposes the counter.
sort -k1,1 -k2,2g "$work/out" | awk '
    { n[$1]++; t[$1, n[$1]] = $2; ins[$1] = $3; if (!($1 in seen)) { seen[$1] = 1; order[++k] = $1 } }
    END { bm = t["p00", int((n["p00"] + 1) / 2)]; bf = t["p00", 1]; bi = ins["p00"]
          for (j = 1; j <= k; j++) { l = order[j]; m = t[l, int((n[l] + 1) / 2)]; f = t[l, 1]
              printf "%-7s cpu median %9.1f ms (%+.1f%%)  fastest %9.1f ms (%+.1f%%)", l, m, (m / bm - 1) * 100, f, (f / bf - 1) * 100
              if (bi > 0) printf "  instructions %+.2f%%", (ins[l] / bi - 1) * 100
              printf "\n" } }'
echo "$patches" | awk '{ printf "p%02d = stock + patches up to %s\n", NR, $0 }'
