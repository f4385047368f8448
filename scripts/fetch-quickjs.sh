#!/usr/bin/env bash
# Fetches the QuickJS upstream source (Debian's orig tarball of 2025.04.26) into the deps folder and checks it
# against its pinned SHA-256. Every Debian revision of that release (2025.04.26-1, a rebuild -2, ...) ships the
# same orig tarball, so any revision whose tarball has the pinned hash will do. The archive address comes only from
# the machine's own apt sources; only the verified tarball is kept.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
version="2025.04.26"
sha256="ec81da5b3249ed648dbc7df4a1654988910e66a118d9b71cb63534216efcfbbe"
suites=(trixie trixie-updates forky sid)
dest="${TW_DEPS_DIR:-$here/.deps}"
tarball="$dest/quickjs_${version}.orig.tar.xz"

verified() { [ -f "$1" ] && echo "$sha256  $1" | sha256sum -c --status; }

# The package lists an older version of this script left behind.
drop_old_lists() { [ ! -d "$dest/apt/lists" ] || rm -rf -- "$dest/apt"; }

if verified "$tarball"; then
    drop_old_lists
    echo "setup: QuickJS $version source present"
    exit 0
fi

# The Debian archive of the machine's own apt sources; there is no built-in address.
. "$here/scripts/apt-mirror.sh"
mirror="$(debian_mirror || true)"
source_list="$apt_source_list"
source_parts="$apt_source_parts"
if [ -z "$mirror" ]; then
    {
        echo "setup: error: no Debian archive address in the machine's apt sources ($source_list,"
        echo "setup: $source_parts/*.sources, $source_parts/*.list): the QuickJS source is fetched only from there."
        echo "setup: configure your Debian archive in $source_list, for example the line"
        echo "setup:     deb <address of your Debian archive>/debian bookworm main"
        echo "setup: then run scripts/setup.sh again; or place quickjs_${version}.orig.tar.xz"
        echo "setup: (sha256 $sha256) in $dest yourself."
    } >&2
    exit 1
fi

mkdir -p "$dest"
work="$(mktemp -d "$dest/.quickjs-fetch.XXXXXX")"
trap 'rm -rf -- "$work"' EXIT
orig="$work/quickjs_${version}.orig.tar.xz"

found() {
    mv -f -- "$orig" "$tarball"
    drop_old_lists
    echo "setup: QuickJS $version source fetched and verified ($1)"
    exit 0
}

# The orig tarball's name carries no Debian revision: the archive's pool holds it while any revision is served.
helper=/usr/lib/apt/apt-helper
if [ -x "$helper" ] &&
    "$helper" -o APT::Sandbox::User="$(id -un)" download-file "$mirror/pool/main/q/quickjs/quickjs_${version}.orig.tar.xz" \
        "$orig" "SHA256:$sha256" >/dev/null 2>&1 && verified "$orig"; then
    found "$mirror/pool/main/q/quickjs"
fi
rm -f -- "$orig"

# Otherwise ask each suite's source index for the revisions of the release, newest first.
apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
opts=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "Debug::NoLocking=1"
    -o "APT::Sandbox::User=$(id -un)"
    -o "Acquire::GzipIndexes=true"
)
tried=()
for suite in "${suites[@]}"; do
    echo "deb-src $mirror $suite main" >"$apt_dir/sources.list"
    rm -rf -- "$apt_dir/lists"/*Sources* 2>/dev/null || true
    apt-get "${opts[@]}" update -qq >/dev/null 2>&1 || continue
    # An index that could not be fetched leaves apt-cache without the package: no revisions from this suite.
    revisions=$({ apt-cache "${opts[@]}" showsrc quickjs 2>/dev/null || true; } |
        sed -n "s/^Version: \(${version//./\\.}-.*\)$/\1/p" | sort -u -r -V)
    for rev in $revisions; do
        case " ${tried[*]} " in *" $rev ("*) continue ;; esac
        tried+=("$rev ($suite)")
        rm -f -- "$work"/quickjs_*
        (cd "$work" && apt-get "${opts[@]}" source --download-only "quickjs=$rev" >/dev/null 2>&1) || continue
        if verified "$orig"; then found "quickjs $rev from $suite"; fi
    done
done

echo "setup: error: no Debian revision of QuickJS $version with the expected source tarball is served by $mirror." >&2
if [ ${#tried[@]} -gt 0 ]; then
    echo "setup: revisions tried: ${tried[*]} (their orig tarball did not match or did not download)." >&2
else
    echo "setup: the suites ${suites[*]} list no quickjs $version-N, or the archive could not be reached." >&2
fi
echo "setup: check the network and the archive address, then run scripts/setup.sh again; or place" >&2
echo "setup: quickjs_${version}.orig.tar.xz (sha256 $sha256) in $dest yourself." >&2
exit 1
