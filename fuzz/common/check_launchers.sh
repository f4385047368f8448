#!/bin/bash
# Builds every launcher that compiles its harness with clang directly (seconds 0: build only) with the engine's
# warnings as errors, and configures a clang tree as the tree launchers do, checking that the engine's own sources
# compile there with -Werror and QuickJS's without. Exits 77 (skipped) on a machine without clang.
# Usage: fuzz/common/check_launchers.sh BUILD_DIR OUT
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
out="$2"
command -v clang++ >/dev/null || { echo "no clang: skipped"; exit 77; }
rm -rf "$out"
mkdir -p "$out"
export QJS_DIR="$(ls -d "$build"/_deps/quickjs-* | head -1)" GEN_DIR="$build/tools/generated" STB_DIR="$build/_deps/stb"
runs=(html html5 xml weburl storage platform coreruntime tfbs "net tcp" "net header" "net cache" "net ws")
failed=0
pids=()
for r in "${runs[@]}"; do
    set -- $r
    name="$1${2:+-$2}"
    (FUZZ_OUT="$out/$name" bash "$root/fuzz/$1/run.sh" 0 ${2:-} > "$out/$name.log" 2>&1) &
    pids+=($!)
done
i=0
for r in "${runs[@]}"; do
    if ! wait "${pids[$i]}"; then
        echo "launcher failed: $r"
        tail -20 "$out/$(echo "$r" | tr ' ' -).log"
        cat "$out/$(echo "$r" | tr ' ' -)"/build.log 2>/dev/null | grep -E "error|warning" | head -20
        failed=1
    fi
    i=$((i + 1))
done
[ "$failed" = 0 ] || exit 1
echo "direct launchers built with warnings as errors: ${#runs[@]}"

. "$root/fuzz/common/clang_tree.sh"
TW_DEPS_DIR="$(grep '^TW_DEPS_DIR:' "$build/CMakeCache.txt" | cut -d= -f2-)" clang_tree "$out/tree"
commands="$(ninja -C "$out/tree" -t commands)"
own="$(grep -m1 -- 'src/common/private/Memory.cpp' <<< "$commands" || true)"
qjs="$(grep -m1 -- '/libregexp.c' <<< "$commands" || true)"
[ -n "$own" ] || { echo "no compile command of the engine in the clang tree"; exit 1; }
case "$own" in *clang++*-Werror*) ;; *) echo "engine source without -Werror in the clang tree: $own"; exit 1 ;; esac
[ -n "$qjs" ] || { echo "no QuickJS compile command in the clang tree"; exit 1; }
case "$qjs" in *-Werror*) echo "QuickJS compiled with -Werror: $qjs"; exit 1 ;; esac
echo "clang tree: engine sources with -Werror, QuickJS without"
rm -rf "$out"
