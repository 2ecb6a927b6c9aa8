#!/usr/bin/env bash
# A Debian root of another release for the tests, made with debootstrap from the mirror this
# machine's apt uses, and commands run inside it. Needs root (debootstrap, chroot, mounts).
#   debian-root.sh make ROOT RELEASE [PACKAGE ...]   make it (kept: made once), add packages
#   debian-root.sh run ROOT [--bind DIR]... CMD ...  run CMD inside, with /proc, /sys, /dev,
#                                                   /tmp/.X11-unix and each DIR (at its own path)
# The mounts are made in a mount namespace of the command's own, so nothing is left mounted when
# it ends, however it ends.
set -euo pipefail

mirror() {
    local uri
    uri=$(sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
    [ -n "$uri" ] || uri=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
    echo "${uri:-http://deb.debian.org/debian}"
}

need_root() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "A Debian root of another release is made and entered as root only." >&2
        exit 1
    fi
    if ! command -v debootstrap >/dev/null 2>&1; then
        echo "debootstrap is missing: apt-get install --no-install-recommends debootstrap" >&2
        exit 1
    fi
}

# The command inside the namespace: mount what a program and the tests need, then chroot.
enter() {
    local root=$1; shift
    local binds=()
    while [ "${1:-}" = --bind ]; do binds+=("$2"); shift 2; done
    # The root a mount point of its own: inside, "/" can then be made private by the tests.
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mkdir -p "$root/tmp/.X11-unix"
    [ -d /tmp/.X11-unix ] && mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
    for dir in "${binds[@]}"; do
        mkdir -p "$root$dir"
        mount --bind "$dir" "$root$dir"
    done
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    exec chroot "$root" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

run() {
    local root=$1; shift
    exec unshare --mount --propagation private -- bash "$0" enter "$root" "$@"
}

make_root() {
    local root=$1 release=$2; shift 2
    need_root
    if [ ! -f "$root/.made-$release" ]; then
        rm -rf "$root"
        mkdir -p "$root"
        echo "Making a Debian $release root in $root ..."
        debootstrap --variant=minbase "$release" "$root" "$(mirror)" >"$root.log" 2>&1 || {
            tail -20 "$root.log" >&2
            echo "debootstrap failed; its log is $root.log" >&2
            exit 1
        }
        # Keep the packages' files out of the root's apt cache: the root stays small.
        echo 'Binary::apt::APT::Keep-Downloaded-Packages "false";' \
            >"$root/etc/apt/apt.conf.d/01keep-nothing"
        touch "$root/.made-$release"
    fi
    if [ $# -gt 0 ]; then
        run "$root" sh -c 'missing=""; for p in "$@"; do
                dpkg-query -W -f="\${Status}" "$p" 2>/dev/null | grep -q "install ok installed" \
                    || missing="$missing $p"; done
            [ -z "$missing" ] && exit 0
            export DEBIAN_FRONTEND=noninteractive
            apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends $missing' \
            sh "$@"
    fi
}

case "${1:-}" in
    make) shift; make_root "$@" ;;
    run) shift; need_root; run "$@" ;;
    enter) shift; enter "$@" ;;
    *) sed -n '2,8p' "$0" >&2; exit 2 ;;
esac
