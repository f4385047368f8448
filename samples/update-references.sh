#!/usr/bin/env bash
# Compiles every sample page and renders it into samples/reference/ as the gallery test does (320x240, test clock;
# the animation page at 0, 0.5 and 1 s). Look at every PNG before committing it.
# usage: samples/update-references.sh [BUILD_DIR] [NAME...]   (default build/asan, every page)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../build/asan}"
shift || true
tfbs="$build/tools/tfbs"
twheadless="$build/tools/twheadless/twheadless"
for tool in "$tfbs" "$twheadless"; do
    [ -x "$tool" ] || { echo "update-references.sh: $tool is missing (build the tfbs and twheadless targets)" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf -- "$work"' EXIT
names=("$@")
if [ ${#names[@]} = 0 ]; then
    for page in "$here"/*.html; do names+=("$(basename "$page" .html)"); done
fi
mkdir -p "$here/reference"
for name in "${names[@]}"; do
    times=0
    [ "$name" = animation ] && times=0,0.5,1
    "$tfbs" -o "$work/$name.tov" "$here/$name.html"
    "$twheadless" --page "$work/$name.tov" --size 320x240 --times "$times" --writable "$work/writable" \
        -- "$here/reference/$name.png"
done
