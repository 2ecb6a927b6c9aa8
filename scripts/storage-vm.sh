#!/usr/bin/env bash
# A virtual machine for the saves on real storage: QEMU (without KVM) with Debian's own kernel,
# whose root is this computer's / shared read-only over 9p with a tmpfs over it, so that the
# guest runs this computer's programs and the build's binaries with the kernel's own drivers
# (vfat, exFAT, CIFS, NFS, dm-log-writes) and servers on its own loopback only.
#   storage-vm.sh prepare [--dir DIR]
#       Debian's kernel (apt-get download linux-image-amd64's image, unpacked) and a small
#       initramfs of busybox and the modules that mount the root, in DIR (build/storage-vm).
#   storage-vm.sh run [--dir DIR] [--timeout SECONDS] [--cpus N] [--memory MiB] COMMAND...
#       Boots, runs COMMAND (with bash -c) as root in the guest, in the folder it was started
#       from, prints its output and ends with its status (124 when it did not end in time, 125
#       when the guest did not start it). The console is kept in DIR/run-N/console.log.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
dir=$here/../build/storage-vm
timeout=900
cpus=2
memory=2048
action=${1:-}
[ $# -gt 0 ] && shift
while [ $# -gt 0 ]; do
    case $1 in
        --dir) dir=$2; shift 2 ;;
        --timeout) timeout=$2; shift 2 ;;
        --cpus) cpus=$2; shift 2 ;;
        --memory) memory=$2; shift 2 ;;
        --) shift; break ;;
        *) break ;;
    esac
done
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

prepare() {
    if [ -e "$dir/initramfs.cpio.gz" ] && [ -e "$dir/vmlinuz" ]; then return 0; fi
    for tool in qemu-system-x86_64 busybox dpkg-deb; do
        command -v "$tool" >/dev/null || {
            echo "storage-vm: $tool is missing: run scripts/install-deps.sh storage" >&2
            exit 1
        }
    done
    local image
    image=$(apt-cache depends linux-image-amd64 2>/dev/null |
        sed -n 's/.*Depends: \(linux-image-[0-9].*\)$/\1/p' | head -1)
    [ -n "$image" ] || { echo "storage-vm: apt-cache knows no linux-image-amd64" >&2; exit 1; }
    rm -rf "$dir/kernel" "$dir/initramfs"
    (cd "$dir" && rm -f linux-image-*.deb && apt-get download "$image" 2>/dev/null)
    dpkg-deb -x "$dir"/linux-image-*.deb "$dir/kernel"
    local version
    version=$(ls "$dir/kernel/lib/modules")
    depmod -b "$dir/kernel" "$version"
    cp "$dir/kernel/boot/vmlinuz-$version" "$dir/vmlinuz"
    echo "$version" >"$dir/version"

    local root=$dir/initramfs
    mkdir -p "$root"/{bin,dev,proc,sys,mnt/root,mnt/lower,mnt/upper,modules}
    cp "$(command -v busybox)" "$root/bin/busybox"
    file -L "$root/bin/busybox" | grep -q 'statically linked' || {
        echo "storage-vm: busybox is not the static one: install busybox-static" >&2
        exit 1
    }
    # Each module after those it needs, as modprobe would load them.
    local m path
    for m in virtio_pci 9pnet_virtio 9p overlay; do
        modprobe -d "$dir/kernel" -S "$version" --show-depends "$m" | awk '$1 == "insmod" {print $2}'
    done | awk '!seen[$0]++' | while read -r path; do
        cp "$path" "$root/modules/"
        basename "$path" .ko >>"$root/modules/order"
    done
    cat >"$root/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sys sysfs /sys 2>/dev/null || mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for m in $(cat /modules/order); do
    [ -e /modules/$m.ko ] && insmod /modules/$m.ko
done
# This computer's root, read only, and a tmpfs over it for whatever the guest writes.
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose root /mnt/lower || {
    echo "storage-vm: the root did not mount"; poweroff -f; }
mount -t tmpfs -o size=75% tmpfs /mnt/upper
mkdir -p /mnt/upper/data /mnt/upper/work
mount -t overlay -o lowerdir=/mnt/lower,upperdir=/mnt/upper/data,workdir=/mnt/upper/work \
    overlay /mnt/root || { echo "storage-vm: the overlay did not mount"; poweroff -f; }
mkdir -p /mnt/root/mnt/vm-run
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000,cache=none run /mnt/root/mnt/vm-run
umount /proc /sys /dev
exec switch_root /mnt/root /bin/bash /mnt/vm-run/guest-init
EOF
    chmod +x "$root/init"
    (cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1) >"$dir/initramfs.cpio.gz"
}

# What the guest runs as its first process: the system's own folders, the kernel's modules, the
# loopback, then the command, whose output and status it leaves in the shared folder.
guest_init() {
    cat <<EOF
#!/bin/bash
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs -o mode=0755 tmpfs /run
mount -t tmpfs -o mode=1777 tmpfs /tmp
mkdir -p /run/lock /run/sendsigs.omit.d /lib/modules/$(cat "$dir/version")
mount --bind "$dir/kernel/lib/modules/$(cat "$dir/version")" /lib/modules/$(cat "$dir/version")
hostname storage-vm
ip link set lo up
echo 1 >/proc/sys/kernel/sysrq
cd "\$(cat /mnt/vm-run/cwd)"
echo "storage-vm: running the command" >/dev/console
timeout -k 10 $timeout bash /mnt/vm-run/command >/mnt/vm-run/output 2>&1 </dev/null
echo \$? >/mnt/vm-run/status
sync
echo o >/proc/sysrq-trigger
sleep 30
EOF
}

run() {
    prepare
    local n=1
    while ! mkdir "$dir/run-$n" 2>/dev/null; do n=$((n + 1)); done
    local run=$dir/run-$n
    printf '%s\n' "$*" >"$run/command"
    pwd >"$run/cwd"
    guest_init >"$run/guest-init"
    # TCG: a KVM guest of this kernel hangs at boot on some hosts; without it, it boots everywhere.
    timeout -k 10 $((timeout + 300)) qemu-system-x86_64 \
        -accel tcg,thread=multi -smp "$cpus" -m "$memory" -cpu max \
        -kernel "$dir/vmlinuz" -initrd "$dir/initramfs.cpio.gz" \
        -append "console=ttyS0 panic=-1 quiet loglevel=4 rdinit=/init" \
        -display none -no-reboot -nic none -serial "file:$run/console.log" -monitor none \
        -fsdev local,id=root,path=/,security_model=passthrough,readonly=on,multidevs=remap \
        -device virtio-9p-pci,fsdev=root,mount_tag=root \
        -fsdev local,id=run,path="$run",security_model=passthrough \
        -device virtio-9p-pci,fsdev=run,mount_tag=run \
        </dev/null >"$run/qemu.log" 2>&1 || true
    if [ -e "$run/output" ]; then cat "$run/output"; fi
    if [ ! -e "$run/status" ]; then
        echo "storage-vm: the guest gave no status; its console: $run/console.log" >&2
        tail -20 "$run/console.log" >&2 || true
        return 125
    fi
    return "$(cat "$run/status")"
}

case $action in
    prepare) prepare ;;
    run) run "$@" ;;
    *) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 64 ;;
esac
