#!/usr/bin/env bash
# Installs what the engine needs to build and test, and fetches the QuickJS source.
# Idempotent: a second run installs and downloads nothing it already has.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sudo_cmd=""
if [ "$(id -u)" != "0" ]; then sudo_cmd="sudo"; fi

packages=(
    build-essential cmake ninja-build pkg-config python3
    libgtest-dev libgmock-dev libbenchmark-dev
    librlottie-dev libstb-dev libflatbuffers-dev flatbuffers-compiler
    zlib1g-dev libssl-dev libcurl4-openssl-dev libzip-dev libcairo2-dev
    fonts-dejavu-core fonts-liberation2 fonts-wqy-microhei
    dpkg-dev xz-utils patch chromium python3-fonttools
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $sudo_cmd apt-get update -qq
    $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "setup: all packages present"
fi

"$here/scripts/fetch-quickjs.sh"
