#!/usr/bin/env bash
# Installs the engine from BUILD into a scratch prefix and builds and runs a C host against it with pkg-config only.
# usage: install_host.sh BUILD CC [EXTRA_CFLAGS...]
set -euo pipefail
build="$1"; cc="$2"; shift 2
prefix="$(mktemp -d)"
trap 'rm -rf -- "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
pc="$(find "$prefix" -name twkit.pc -print -quit)"
[ -n "$pc" ] || { echo "no twkit.pc installed" >&2; exit 1; }
export PKG_CONFIG_PATH="$(dirname "$pc")"
libdir="$(pkg-config --variable=libdir twkit)"
# shellcheck disable=SC2046
"$cc" "$@" -std=c11 -Wall -Werror $(pkg-config --cflags twkit) "$(dirname "$0")/InstalledHost.c" -o "$prefix/host" \
    $(pkg-config --libs twkit) -Wl,-rpath,"$libdir"
"$prefix/host"
