#!/usr/bin/env bash
# Saves on real storage, in the QEMU guest of scripts/storage-vm.sh: a network home on samba,
# NFS and sshfs served on the guest's own loopback, sticks with the kernel's vfat and exFAT
# drivers, btrfs, and power loss replayed from dm-log-writes. Needs root (QEMU's 9p keeps the
# files' owners) and the packages of `scripts/install-deps.sh storage`; exits 77 without them.
#   run.sh [--build BUILD] [--vm DIR] [--timeout SECONDS] [CASE...]
#       BUILD (build) is the build folder whose tests/save_register saves, this checkout's or
#       another's; DIR (this checkout's build/storage-vm) holds the kernel, the initramfs and
#       each run's console.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../../build
vm=
timeout=2400
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift 2 ;;
        --vm) vm=$2; shift 2 ;;
        --timeout) timeout=$2; shift 2 ;;
        *) break ;;
    esac
done
build=$(cd "$build" && pwd)
vm=${vm:-$here/../../build/storage-vm}
if [ "$(id -u)" -ne 0 ]; then
    echo "storage tests: need root" >&2
    exit 77
fi
for tool in qemu-system-x86_64 smbd mount.cifs rpc.nfsd sshfs /usr/sbin/sshd dmsetup mkfs.vfat \
        mkfs.exfat mkfs.btrfs depmod; do
    if ! command -v "$tool" >/dev/null; then
        echo "storage tests: $tool is missing: run scripts/install-deps.sh storage" >&2
        exit 77
    fi
done
exec bash "$here/../../scripts/storage-vm.sh" run --dir "$vm" --timeout "$timeout" --cpus 2 \
    -- bash "$here/guest.sh" "$build" "$@"
