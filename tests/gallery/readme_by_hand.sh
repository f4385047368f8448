#!/usr/bin/env bash
# Runs the README's "By hand" gallery commands (its marked block) as written, from the top of the tree, with
# build/asan read as BUILD and /tmp as a scratch folder, and compares every picture they write with its reference
# in samples/reference as the gallery test does (png_close.py).
#   readme_by_hand.sh BUILD
set -euo pipefail
build="$1"
repo="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf -- "$scratch"' EXIT
readme="$repo/README.md"
commands="$(sed -n '/^<!-- readme-by-hand -->$/,/^<!-- end-readme-by-hand -->$/p' "$readme" | sed -e '/^<!--/d' -e 's/^    //')"
[ -n "$commands" ] || { echo "no marked By hand block in $readme" >&2; exit 1; }
# The block as written; only its places move: the build folder and /tmp.
commands="$(printf '%s\n' "$commands" | python3 "$repo/tests/support/swap_places.py" build/asan "$build" /tmp "$scratch")"
printf '%s\n' "$commands"
mkdir -p "$scratch/writable"
(cd "$repo" && TMPDIR="$scratch/writable" bash -euo pipefail -c "$commands")
pairs=("cards.png cards.png" "anim-0ms.png animation-0ms.png" "anim-500ms.png animation-500ms.png"
    "anim-1000ms.png animation-1000ms.png")
for pair in "${pairs[@]}"; do
    read -r made reference <<<"$pair"
    python3 "$repo/tests/gallery/png_close.py" "$scratch/$made" "$repo/samples/reference/$reference" ||
        { echo "$made differs from samples/reference/$reference" >&2; exit 1; }
done
echo "README By hand pictures match their references: ${#pairs[@]}"
