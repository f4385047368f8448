#!/usr/bin/env bash
# Checks the README's commands on a bare Debian 12: makes a debootstrap minbase root in DIR (a new, empty folder),
# gives it an ordinary user with sudo, clones this checkout to /tmp/tw inside it (../shared beside it, when there is
# one), and runs scripts/setup.sh there as that user, then prints what the set-up installed: packages, the bytes
# downloaded and the room taken. With --run it then runs scripts/run.sh, with --test scripts/test.sh (both also as
# the user). Needs root, debootstrap and a Debian archive in the machine's apt sources; DIR is left for a look (umount its proc, dev/shm and
# tmp/shared before removing it).
#   sudo scripts/bare-root-check.sh DIR [--run] [--test]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ $# -ge 1 ] || { echo "usage: $0 DIR [--run] [--test]" >&2; exit 2; }
root="$1"
shift
# The Debian archive of the machine's own apt sources, as the set-up takes it; there is no built-in address.
. "$here/scripts/apt-mirror.sh"
mirror="$(debian_mirror)" || {
    echo "bare-root-check: error: no Debian archive address in the machine's apt sources ($apt_source_list," \
         "$apt_source_parts/*.sources, $apt_source_parts/*.list): configure one there, for example the line" \
         "'deb <address of your Debian archive>/debian bookworm main'" >&2
    exit 1
}
[ "$(id -u)" = 0 ] || { echo "bare-root-check: needs root" >&2; exit 1; }
[ ! -e "$root" ] || [ -z "$(ls -A "$root")" ] || { echo "bare-root-check: $root is not empty" >&2; exit 1; }
debootstrap --variant=minbase bookworm "$root" "$mirror" > "$root.debootstrap.log" 2>&1 ||
    { tail -5 "$root.debootstrap.log"; exit 1; }
# What every booted Debian has and a chroot lacks: /proc, a memory file system at /dev/shm, localhost and its name.
mount -t proc proc "$root/proc"
mount -t tmpfs tmpfs "$root/dev/shm"
cp /etc/resolv.conf "$root/etc/"
printf '127.0.0.1 localhost\n127.0.1.1 %s\n' "$(hostname)" > "$root/etc/hosts"
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends sudo git > /dev/null
chroot "$root" useradd -m -s /bin/bash dev
echo "dev ALL=(ALL) NOPASSWD:ALL" > "$root/etc/sudoers.d/dev"
git clone -q "$here" "$root/tmp/tw"
if [ -d "$here/../shared" ]; then
    mkdir -p "$root/tmp/shared"
    mount --bind "$here/../shared" "$root/tmp/shared"
fi
chroot "$root" chown -R dev:dev /tmp/tw
packages() { chroot "$root" dpkg-query -W -f='${Status}\n' | grep -c "install ok installed"; }
kib() { du -skx --exclude="$root/tmp" --exclude="$root/proc" --exclude="$root/dev" "$root" | cut -f1; }
cached() { du -sk "$root/var/cache/apt/archives" | cut -f1; }
before="$(packages)"
room="$(kib)"
fetched0="$(cached)"
chroot "$root" su - dev -c 'cd /tmp/tw && bash scripts/setup.sh'
after="$(packages)"
fetched=$(($(cached) - fetched0))
echo "bare-root-check: setup installed $((after - before)) packages, $((fetched / 1024)) MiB downloaded," \
     "$(( ($(kib) - room - fetched) / 1024 )) MiB on disk"
for step in "$@"; do
    case "$step" in
    --run) chroot "$root" su - dev -c 'cd /tmp/tw && bash scripts/run.sh' ;;
    --test) chroot "$root" su - dev -c 'cd /tmp/tw && bash scripts/test.sh' ;;
    *) echo "bare-root-check: unknown step $step" >&2; exit 2 ;;
    esac
done
