#!/usr/bin/env bash
# Fetches the QuickJS source package through a private apt configuration and
# verifies the upstream tarball by its hash. The archive address comes from the
# machine's own Debian sources.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
version="2025.04.26"
debversion="2025.04.26-1"
sha256="ec81da5b3249ed648dbc7df4a1654988910e66a118d9b71cb63534216efcfbbe"
dest="${TW_DEPS_DIR:-$here/.deps}"
tarball="$dest/quickjs_${version}.orig.tar.xz"

mkdir -p "$dest"
if [ -f "$tarball" ] && echo "$sha256  $tarball" | sha256sum -c --status; then
    echo "setup: QuickJS $version source present"
    exit 0
fi

# Take the Debian archive address from the machine's configured sources.
mirror=""
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    m=$(grep -hoE '(https?://[^ ]+/debian)/?( |$)' "$f" | grep -v security | head -n1 | tr -d ' ' || true)
    if [ -n "$m" ]; then mirror="${m%/}"; break; fi
done
if [ -z "$mirror" ]; then
    echo "setup: error: no Debian archive address found in /etc/apt/sources; add one and run the setup again" >&2
    exit 1
fi

apt_dir="$dest/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
echo "deb-src $mirror trixie main" > "$apt_dir/sources.list"
opts=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "Debug::NoLocking=1"
    -o "APT::Sandbox::User=root"
)
fail() {
    echo "setup: error: could not download the QuickJS $debversion source package ($1)." >&2
    echo "setup: check that the machine reaches its Debian archive ($mirror), then run scripts/setup.sh again;" >&2
    echo "setup: or place quickjs_${version}.orig.tar.xz (sha256 $sha256) in $dest yourself." >&2
    exit 1
}
apt-get "${opts[@]}" update -qq >/dev/null 2>&1 || fail "apt-get update of the trixie source list failed"
(cd "$dest" && apt-get "${opts[@]}" source --download-only "quickjs=$debversion" >/dev/null 2>&1) || fail "apt-get source failed"
[ -f "$tarball" ] || fail "the orig tarball is missing after the download"
if ! echo "$sha256  $tarball" | sha256sum -c --status; then
    rm -f "$tarball"
    echo "setup: error: the QuickJS tarball does not match its SHA-256; it was removed. Run the setup again." >&2
    exit 1
fi
echo "setup: QuickJS $version source fetched and verified"
