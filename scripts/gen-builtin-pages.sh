#!/bin/sh
# Regenerates the compiled forms of the window's built-in pages from their sources:
#   scripts/gen-builtin-pages.sh build/asan/tools/tfbs
set -e
TFBS=${1:-build/asan/tools/tfbs}
cd "$(dirname "$0")/.."
OUT=src/core/html/window/H5WindowBuiltinPages.cpp
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$TFBS" --page -o "$tmp/blank.tov" src/core/html/window/BlankPage.html
"$TFBS" --page -o "$tmp/404.tov" src/core/html/window/NotFoundPage.html
{
    echo "// The window's built-in pages, compiled from BlankPage.html and NotFoundPage.html by"
    echo "// scripts/gen-builtin-pages.sh (a test compiles the sources again and compares)."
    echo '#include "core/html/window/H5WindowBuiltinPages.h"'
    echo
    echo "namespace tovri {"
    for name in blank 404; do
        case $name in blank) sym=kBlankPage ;; 404) sym=kNotFoundPage ;; esac
        echo
        echo "const uint8_t ${sym}[] = {"
        od -An -v -tx1 "$tmp/$name.tov" | sed 's/^ *//; s/ *$//; s/ \+/, 0x/g; s/^/    0x/; s/$/,/'
        echo "};"
        echo "const size_t ${sym}Size = sizeof(${sym});"
    done
    echo
    echo "} // namespace tovri"
} > "$OUT"
