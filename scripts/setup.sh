#!/usr/bin/env bash
# Installs the Debian packages the engine needs to build and test, and fetches the QuickJS source.
# Installing needs root or sudo. Idempotent: a second run installs and downloads nothing.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# One group a line; a test that needs a package must find it here.
packages=(
    build-essential cmake ninja-build pkg-config python3 dpkg-dev xz-utils patch
    libgtest-dev libgmock-dev libbenchmark-dev
    librlottie-dev libgumbo-dev libxml2-dev libstb-dev libflatbuffers-dev flatbuffers-compiler
    zlib1g-dev libssl-dev libcurl4-openssl-dev libzip-dev libicu-dev libfontconfig-dev libharfbuzz-dev
    fonts-dejavu-core fonts-dejavu-extra fonts-liberation2 fonts-wqy-microhei fonts-noto-cjk
    libcairo2-dev
    libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libpulse-dev ffmpeg
    chromium
    python3-fonttools
    libsystemd-dev dbus-daemon python3-dbusmock
    openssl ca-certificates python3-websockets
    libglfw3-dev xvfb libgl1-mesa-dri
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    as_root=()
    if [ "$(id -u)" != "0" ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "setup: error: installing ${missing[*]} needs root; run as root or install sudo" >&2
            exit 1
        fi
        as_root=(sudo)
    fi
    echo "setup: installing ${missing[*]}"
    # env passes the setting through sudo, which drops the caller's environment.
    apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o Dpkg::Use-Pty=0)
    "${apt[@]}" update -qq
    "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "setup: all packages present"
fi

"$here/scripts/fetch-quickjs.sh"
