#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tries the README's quick start as a new user would: on a fresh, minimal
# Debian 12 root (debootstrap --variant=minbase, then chroot), as root, with the
# checkout under /root (mode 0700, which other users cannot enter), nothing
# installed but what the project's own scripts install, and on two cores.
#   bash tools/fresh-debian.sh ROOT [CHECKOUT]   makes the root at ROOT (once) and puts a fresh clone
#                                                of CHECKOUT's HEAD (default: this checkout) in ROOT/root/project
#   bash tools/fresh-debian.sh ROOT run 'COMMAND'   runs COMMAND in /root/project inside the root
#   bash tools/fresh-debian.sh ROOT try [MODE...]   runs the README's commands (render, then test; or the
#                                                MODEs given) on cores 0 and 1, each timed
#   bash tools/fresh-debian.sh ROOT remove       takes the root away
# A root made once can be copied (cp -a) to try again from the same start
# without another debootstrap. Needs root, debootstrap and the network.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
root=${1:?usage: fresh-debian.sh ROOT [CHECKOUT] | ROOT run COMMAND | ROOT try | ROOT remove}
root=$(realpath -m "$root")
[ "$(id -u)" -eq 0 ] || { echo "fresh-debian.sh: needs root (debootstrap, chroot, mount)" >&2; exit 1; }

mounts=(proc sys dev dev/pts dev/shm)
unmount_all() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    mountpoint -q "$root/${mounts[$i]}" && umount -l "$root/${mounts[$i]}"
  done
  return 0
}
# Runs a command in the root with the system's folders bound in, and unbinds
# them however it ends.
in_root() {
  trap unmount_all EXIT
  for m in "${mounts[@]}"; do
    mountpoint -q "$root/$m" || mount --bind "/$m" "$root/$m"
  done
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  chroot "$root" /bin/bash -lc "cd /root/project && $1"
}

case "${2:-}" in
  run)
    in_root "${3:?command}"
    exit $?
    ;;
  try)
    # Two cores, as a small CI machine; the times are the wall clock of each command.
    shift 2
    modes=${*:-render test}
    in_root 'for mode in '"$modes"'; do
        start=$(date +%s)
        taskset -c 0,1 bash tools/quickstart.sh $mode > /root/$mode.log 2>&1; status=$?
        echo "$mode: exit $status, $(( ($(date +%s) - start) / 60 )) min $(( ($(date +%s) - start) % 60 )) s (log /root/$mode.log)"
      done'
    exit $?
    ;;
  remove)
    unmount_all
    for m in "${mounts[@]}"; do
      if mountpoint -q "$root/$m"; then echo "still mounted: $root/$m" >&2; exit 1; fi
    done
    rm -rf --one-file-system "$root"
    exit 0
    ;;
esac

checkout=$(cd "${2:-$here}" && pwd)
if [ ! -x "$root/bin/bash" ]; then
  command -v debootstrap >/dev/null || apt-get install -y debootstrap
  # The mirror this machine's apt already uses.
  mirror=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [ -n "$mirror" ] || mirror=$(awk '/^deb /{print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
  [ -n "$mirror" ] || mirror=http://deb.debian.org/debian
  debootstrap --variant=minbase --include=git,ca-certificates,sudo bookworm "$root" "$mirror"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    mkdir -p "$root/etc/apt/sources.list.d"
    cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
    rm -f "$root/etc/apt/sources.list"
  fi
fi
chmod 700 "$root/root"
rm -rf "$root/root/project"
# A clone of the committed HEAD alone: nothing of the working tree or of the folders beside it.
git clone -q "$checkout" "$root/root/project"
echo "ready: $root (project at /root/project, $(git -C "$root/root/project" log -1 --format=%h))"
echo "next:  bash $0 $root try"
