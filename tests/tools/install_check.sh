#!/usr/bin/env bash
# Installs the engine from BUILD into a scratch prefix and, as a host developer would, uses only the installed
# headers, library and pkg-config file:
#   install_check.sh host BUILD CC [FLAGS...]
#       builds and runs a C host that compares twVersion() with the version pkg-config gives
#   install_check.sh headers BUILD CC CXX [FLAGS...]
#       compiles each installed header alone as C11 and as C++20 with -Wall -Wextra -Werror
#   install_check.sh example BUILD NAME TFBS OUTDIR CC CXX [FLAGS...]
#       builds examples/NAME with its Makefile, compiles examples/NAME/page.html (or, where it has none,
#       examples/page.html) with TFBS, runs the host, which writes OUTDIR/NAME.png
#   install_check.sh display BUILD NAME TFBS OUTDIR CC CXX [FLAGS...]
#       the same for a host with a window, run on a display server of its own (Xvfb, with Mesa's software
#       OpenGL, softpipe)
#   install_check.sh guide BUILD OUTDIR CC CXX [FLAGS...]
#       runs the build commands of docs/embedding.md (its marked block) as written, from the top of the tree, with
#       build/release read as BUILD and /tmp as a scratch folder; the compilers and FLAGS come through the
#       environment (CC, CFLAGS, LDFLAGS...); the C host's PNG is copied to OUTDIR/guide-host-c.png
set -euo pipefail
mode="$1"; build="$2"; shift 2
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"

if [ "$mode" = guide ]; then
    out="$1"; cc="$2"; cxx="$3"; shift 3
    scratch="$(mktemp -d)"
    trap 'rm -rf -- "$scratch"' EXIT
    guide="$repo/docs/embedding.md"
    commands="$(sed -n '/^<!-- guide-build-commands -->$/,/^<!-- end-guide-build-commands -->$/p' "$guide" |
        sed -e '/^<!--/d' -e '/^```/d')"
    [ -n "$commands" ] || { echo "no marked build commands in $guide" >&2; exit 1; }
    # The block as written; only its places move: the build folder and /tmp.
    commands="$(printf '%s\n' "$commands" | python3 "$repo/tests/support/swap_places.py" build/release "$build" /tmp "$scratch")"
    printf '%s\n' "$commands"
    mkdir -p "$scratch/writable"
    flags="$*"
    (cd "$repo" && env CC="$cc" CXX="$cxx" CFLAGS="-O1 -g $flags" CXXFLAGS="-O1 -g $flags" LDFLAGS="$flags" \
        TMPDIR="$scratch/writable" bash -euo pipefail -c "$commands")
    cp "$scratch/host-c.png" "$out/guide-host-c.png"
    exit 0
fi
prefix="$(mktemp -d)"
trap 'rm -rf -- "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
pc="$(find "$prefix" -name twkit.pc -print -quit)"
[ -n "$pc" ] || { echo "no twkit.pc installed" >&2; exit 1; }
export PKG_CONFIG_PATH="$(dirname "$pc")"
libdir="$(pkg-config --variable=libdir twkit)"
includedir="$(pkg-config --variable=includedir twkit)"

case "$mode" in
host)
    cc="$1"; shift
    # shellcheck disable=SC2046
    "$cc" "$@" -std=c11 -Wall -Werror $(pkg-config --cflags twkit) "$here/InstalledHost.c" -o "$prefix/host" \
        $(pkg-config --libs twkit) -Wl,-rpath,"$libdir"
    "$prefix/host" "$(pkg-config --modversion twkit)"
    ;;
headers)
    cc="$1"; cxx="$2"; shift 2
    count=0
    while IFS= read -r header; do
        name="${header#"$includedir"/}"
        printf '#include <%s>\n' "$name" >"$prefix/one.c"
        cp "$prefix/one.c" "$prefix/one.cpp"
        # shellcheck disable=SC2046
        "$cc" "$@" -std=c11 -Wall -Wextra -Werror $(pkg-config --cflags twkit) -c "$prefix/one.c" -o "$prefix/one.o" ||
            { echo "$name does not compile alone as C11" >&2; exit 1; }
        # shellcheck disable=SC2046
        "$cxx" "$@" -std=c++20 -Wall -Wextra -Werror $(pkg-config --cflags twkit) -c "$prefix/one.cpp" \
            -o "$prefix/one.o" || { echo "$name does not compile alone as C++20" >&2; exit 1; }
        count=$((count + 1))
    done < <(find "$includedir" -name '*.h' | sort)
    echo "installed headers compiled alone as C11 and C++20: $count"
    ;;
example|display)
    name="$1"; tfbs="$2"; out="$3"; cc="$4"; cxx="$5"; shift 5
    flags="$*"
    make -s -C "$repo/examples/$name" OUT="$prefix" CC="$cc" CXX="$cxx" CFLAGS="-O1 -g $flags" \
        CXXFLAGS="-O1 -g $flags" LDFLAGS="$flags"
    page="$repo/examples/$name/page.html"
    [ -f "$page" ] || page="$repo/examples/page.html"
    "$tfbs" -o "$prefix/page.tov" "$page"
    mkdir -p "$prefix/writable"
    if [ "$mode" = example ]; then
        (cd "$prefix" && TMPDIR="$prefix/writable" "$prefix/$name" "$prefix/page.tov" "$out/$name.png")
        exit 0
    fi
    command -v Xvfb >/dev/null || { echo "no Xvfb (scripts/setup.sh installs the package xvfb)" >&2; exit 1; }
    # Xvfb takes a free display number and writes it to descriptor 3.
    Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$prefix/display" 2>"$prefix/xvfb.log" &
    xvfb=$!
    trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf -- "$prefix"' EXIT
    for _ in $(seq 100); do
        grep -q '[0-9]' "$prefix/display" 2>/dev/null && break
        sleep 0.1
    done
    grep -q '[0-9]' "$prefix/display" || { echo "Xvfb did not start:" >&2; cat "$prefix/xvfb.log" >&2; exit 1; }
    # Mesa's driver leaves a block of its own set-up behind (see the suppression file). Its software renderer
    # softpipe: llvmpipe's compiled code registers its unwind tables under a lock that the sanitizer's slow
    # unwinder takes again (a hang).
    lsan="${LSAN_OPTIONS:+$LSAN_OPTIONS:}fast_unwind_on_malloc=0:suppressions=$repo/tests/support/lsan-mesa-gl.supp"
    (cd "$prefix" && DISPLAY=":$(tr -d '\n' <"$prefix/display")" LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=softpipe \
        LSAN_OPTIONS="$lsan" TMPDIR="$prefix/writable" timeout 120 "$prefix/$name" "$prefix/page.tov" "$out/$name.png")
    ;;
*)
    echo "install_check.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
