#!/usr/bin/env bash
# Sets up the machine, builds the engine (Release), compiles a page of the samples/ gallery and renders it headless
# to a PNG.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage() {
    cat <<USAGE
usage: scripts/run.sh [-h|--help] [--] [OUTPUT.png]
Installs what is missing (scripts/setup.sh, needs root or sudo), builds the engine library, the page
compiler tfbs and the headless host twheadless, compiles the sample page samples/cards.html and
renders it with the engine into OUTPUT.png (default: out/sample.png; 640x480, a 320x240 view at
pixel ratio 2).
  -h, --help   print this help and exit
  --           end of options (for an OUTPUT that starts with "-")
Settings (environment): TW_BUILD_DIR (default build/release), TW_JOBS (default: all cores),
TW_DEPS_DIR (default .deps), TW_SANITIZE (ON, OFF or thread; default OFF).
USAGE
}

out=""
positional=0
while [ $# -gt 0 ]; do
    if [ $positional = 0 ]; then
        case "$1" in
        -h | --help) usage; exit 0 ;;
        --) positional=1; shift; continue ;;
        -?*) echo "run.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
        esac
    fi
    if [ -n "$out" ]; then
        echo "run.sh: more than one output given ('$out', '$1')" >&2; usage >&2; exit 2
    fi
    out="$1"
    shift
done
if [ -z "$out" ]; then out="$here/out/sample.png"; fi

build="${TW_BUILD_DIR:-$here/build/release}"
jobs="${TW_JOBS:-$(nproc)}"
# One deps folder for the fetch and the build.
export TW_DEPS_DIR="$(realpath -m -- "${TW_DEPS_DIR:-$here/.deps}")"
"$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_BUILD_TESTS=OFF \
    -DTW_SANITIZE="${TW_SANITIZE:-OFF}" -DTW_DEPS_DIR="$TW_DEPS_DIR"
cmake --build "$build" -j "$jobs"
mkdir -p -- "$(dirname -- "$out")"
work="$(mktemp -d)"
trap 'rm -rf -- "$work"' EXIT
"$build/tools/tfbs" -o "$work/cards.tov" -- "$here/samples/cards.html"
"$build/tools/twheadless/twheadless" --page "$work/cards.tov" --size 320x240 --ratio 2 --times 0 -- "$out"
