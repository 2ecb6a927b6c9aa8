#!/usr/bin/env bash
# Inside the storage guest (scripts/storage-vm.sh), as root: saves through BUILD's
# tests/save_register on real storage with the kernel's own drivers and servers on the
# guest's loopback, each case saying "PASS NAME" or "FAIL NAME: WHY", and "figure NAME: ..."
# for what it counted. Ends with status 1 when a case failed.
#   guest.sh BUILD [CASE...]    every case when none is named
set -uo pipefail
build=${1:-}
[ $# -gt 0 ] && shift
client=$build/tests/save_register
here=$(cd "$(dirname "$0")" && pwd)
work=/tmp/storage
mkdir -p "$work"
failed=0

pass() { echo "PASS $1"; }
fail() { echo "FAIL $1: $2"; failed=1; }
figure() { echo "figure $1: $2"; }
note() { echo "  $*"; }

# The IDs a register file holds, one a line (the first field of each quoted line).
ids_in() { [ -e "$1" ] && LC_ALL=C sed -n 's/^"\([^ ]*\)  .*/\1/p' "$1"; true; }

# An image of SIZE MiB made with MAKE ("{}" the device) and attached to a loop device.
image() {
    local name=$1 size=$2 make=$3
    truncate -s 0 "$work/$name.img"
    truncate -s "${size}M" "$work/$name.img"
    local dev
    dev=$(losetup -f --show "$work/$name.img")
    ${make//\{\}/$dev} >/dev/null 2>&1 || { echo "cannot make $name" >&2; return 1; }
    echo "$dev"
}

# --- Servers on the loopback ------------------------------------------------------------------

# The folder that the servers share: an ext4 of its own, as a server's disk.
share=/srv/share
share_ready=
make_share() {
    [ -n "$share_ready" ] && return 0
    modprobe loop
    local dev
    dev=$(image share 256 "mkfs.ext4 -q -F {}") || return 1
    mkdir -p $share && mount "$dev" $share && chmod 0777 $share && share_ready=1
}

samba_up=
start_samba() {
    [ -n "$samba_up" ] && return 0
    make_share || return 1
    local s=/run/k-smb
    mkdir -p $s/private $s/lock $s/state $s/cache
    cat >$s/smb.conf <<EOF
[global]
    workgroup = KLAS
    server role = standalone server
    interfaces = lo
    bind interfaces only = yes
    disable netbios = yes
    smb ports = 445
    private dir = $s/private
    lock directory = $s/lock
    state directory = $s/state
    cache directory = $s/cache
    pid directory = $s
    log file = $s/log.%m
    ncalrpc dir = $s/ncalrpc
    load printers = no
    printcap name = /dev/null
[share]
    path = $share
    read only = no
EOF
    printf 'pw\npw\n' | smbpasswd -c $s/smb.conf -s -a root >/dev/null || return 1
    smbd -D -s $s/smb.conf || return 1
    local i
    for i in $(seq 50); do
        (exec 3<>/dev/tcp/127.0.0.1/445) 2>/dev/null && { samba_up=1; return 0; }
        sleep 0.2
    done
    return 1
}
mount_smb() {  # FOLDER [OPTIONS]
    mkdir -p "$1"
    modprobe cifs 2>/dev/null
    mount -t cifs //127.0.0.1/share "$1" \
        -o "username=root,password=pw,vers=3.1.1,nosharesock${2:+,$2}"
}

nfs_up=
start_nfs() {
    [ -n "$nfs_up" ] && return 0
    make_share || return 1
    modprobe nfsd && modprobe nfs && modprobe nfsv3 && modprobe nfsv4 || return 1
    mountpoint -q /proc/fs/nfsd || mount -t nfsd nfsd /proc/fs/nfsd || return 1
    mkdir -p /run/rpcbind /var/lib/nfs/v4recovery /var/lib/nfs/sm /var/lib/nfs/sm.bak
    # Short grace and lease, so that a fresh server takes opens within seconds.
    echo 10 >/proc/fs/nfsd/nfsv4gracetime
    echo 10 >/proc/fs/nfsd/nfsv4leasetime
    rpcbind -w || return 1
    # The root of NFS 4's names, as the guest's own root (an overlay) cannot be exported.
    echo "$share 127.0.0.1(rw,sync,no_root_squash,no_subtree_check,fsid=0)" >/etc/exports
    exportfs -ra || return 1
    rpc.statd --no-notify || return 1
    rpc.mountd || return 1
    rpc.nfsd 4 || return 1
    nfs_up=1
    sleep 11  # the grace period
}
mount_nfs() {  # FOLDER OPTIONS
    mkdir -p "$1"
    local path=$share
    [[ $2 == vers=4* ]] && path=/
    mount -t nfs -o "nosharecache,$2" 127.0.0.1:$path "$1"
}

sshd_up=
start_sshd() {
    [ -n "$sshd_up" ] && return 0
    make_share || return 1
    modprobe fuse
    local s=/run/k-ssh
    mkdir -p $s /run/sshd
    # Made once: a server started again keeps its keys (ssh-keygen would ask to overwrite).
    [ -e $s/host ] || ssh-keygen -q -t ed25519 -N '' -f $s/host >/dev/null || return 1
    [ -e $s/client ] || ssh-keygen -q -t ed25519 -N '' -f $s/client >/dev/null || return 1
    cat >$s/sshd_config <<EOF
ListenAddress 127.0.0.1
Port 22
HostKey $s/host
PermitRootLogin prohibit-password
AuthorizedKeysFile $s/client.pub
PasswordAuthentication no
UsePAM no
Subsystem sftp internal-sftp
PidFile $s/sshd.pid
EOF
    /usr/sbin/sshd -f $s/sshd_config || return 1
    local i
    for i in $(seq 50); do
        (exec 3<>/dev/tcp/127.0.0.1/22) 2>/dev/null && { sshd_up=1; return 0; }
        sleep 0.2
    done
    return 1
}
mount_sshfs() {  # FOLDER
    mkdir -p "$1"
    sshfs -o IdentityFile=/run/k-ssh/client,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null \
        -o BatchMode=yes root@127.0.0.1:$share "$1"
}

# --- Cases ------------------------------------------------------------------------------------

# SMB: saves over an existing register keep it, say saved only when it is, and keep every
# record; a save that fails leaves the old file as it was.
case_smb() {
    start_samba || { fail smb "samba did not start"; return; }
    local mnt=/mnt/smb
    mount_smb $mnt || { fail smb "mount.cifs failed"; return; }
    rm -rf $share/smb && mkdir -p $mnt/smb
    local id out kept=0 saved=0 bad=
    for id in s1 s2 s3 s4 s5; do
        local before
        before=$(cat $share/smb/k318_info.dat 2>/dev/null)
        out=$("$client" --in $mnt/smb once $id 2>&1)
        note "$id: $out"
        if [ -n "$bad" ]; then
            :
        elif [ ! -e $share/smb/k318_info.dat ]; then
            bad="the register is gone after saving $id: $out"
        elif [ "$out" = saved ]; then
            saved=$((saved + 1))
            ids_in $share/smb/k318_info.dat | grep -qx $id || bad="$id said saved, not in the file"
        elif [ "$(cat $share/smb/k318_info.dat)" != "$before" ]; then
            bad="a failed save changed the file: $out"
        else
            bad="saving $id failed: $out"
        fi
        [ -e $share/smb/k318_info.dat ] && kept=$((kept + 1))
    done
    figure smb "$saved of 5 saves saved; register present after $kept of 5"
    ls -A $share/smb | grep -v '^k318_info.dat$' | sed 's/^/  left in the folder: /'
    umount $mnt
    if [ -n "$bad" ]; then fail smb "$bad"; else pass smb; fi
}

# The same through the register editor's real window (offscreen), its data folder on the CIFS
# mount: the window tests that save over a register, their temporary homes made there.
smb_window_tests=(showListsEveryRecordOnceInFileOrder entrySavedWithoutShowAndDuplicateIds
    marksEditorAfterSave missingFileIsToldOnceAndCreatedBySave twoWindowsOnOneFileKeepEachOthersRecords
    aChangeThatIsNotAnAppendIsAskedAbout)
case_smb_window() {
    start_samba || { fail smb-window "samba did not start"; return; }
    local mnt=/mnt/smb-window out status
    mount_smb $mnt || { fail smb-window "mount.cifs failed"; return; }
    rm -rf $share/window && mkdir -p $mnt/window
    out=$(cd /tmp && TMPDIR=$mnt/window QT_QPA_PLATFORM=offscreen timeout 600 \
        "$build/tests/editor_window_test" "${smb_window_tests[@]}" 2>&1)
    status=$?
    grep -E '^(FAIL|Totals)|Loc:' <<<"$out" | head -12 | sed 's/^/  /'
    figure smb-window "$(grep '^Totals' <<<"$out" | head -1)"
    umount $mnt
    if [ $status -eq 0 ]; then pass smb-window; else fail smb-window "the window tests failed ($status)"; fi
}

# Two clients of one export, each with a mount of its own, save at the same moment, 15 records
# each a round (so that the register never fills); every record that a save reported saved
# must be in the file at the end.
two_clients() {  # NAME FOLDER_A FOLDER_B SERVER_FOLDER ROUNDS
    local name=$1 a=$2 b=$3 server=$4 rounds=${5:-4}
    local round lost=0 reported=0 duplicated=0 errors=$work/$name.errors
    : >"$errors"
    for round in $(seq "$rounds"); do
        rm -rf "$server" && mkdir -p "$server" && chmod 0777 "$server"
        sleep 1
        local c
        for c in a b; do
            local folder=$a
            [ $c = b ] && folder=$b
            (
                for i in $(seq 15); do
                    if [ "$("$client" --in "$folder" once $c$round-$i 2>"$errors.$c")" = saved ]
                    then
                        echo $c$round-$i
                    fi
                    sed "s/^/$c$round-$i: /" "$errors.$c" >>"$errors.$round"
                done >"$work/$name.$c.saved"
            ) &
        done
        wait
        sync
        local present
        present=$(ids_in "$server/k318_info.dat")
        duplicated=$((duplicated + $(sort <<<"$present" | uniq -d | grep -c .)))
        local twice
        for twice in $(sort <<<"$present" | uniq -d); do
            note "round $round: $twice twice, at lines $(grep -nx -- "$twice" <<<"$present" |
                cut -d: -f1 | tr '\n' ' ')of $(grep -c . <<<"$present")"
        done
        if [ -n "$(sort <<<"$present" | uniq -d)" ]; then
            sed 's/^/    said: /' "$errors.$round"
            local kept
            for kept in "$server"/k318_info.dat.kept-*; do
                [ -e "$kept" ] && note "$(basename "$kept"): $(ids_in "$kept" | tr '\n' ' ')"
            done
        fi
        local lostBefore=$lost
        for c in a b; do
            local id
            while read -r id; do
                reported=$((reported + 1))
                grep -qx -- "$id" <<<"$present" && continue
                lost=$((lost + 1))
                local where=nowhere kept
                for kept in "$server"/k318_info.dat.kept-*; do
                    [ -e "$kept" ] && ids_in "$kept" | grep -qx -- "$id" && where=$(basename "$kept")
                done
                note "round $round: $id reported saved, not in the file; in $where"
            done <"$work/$name.$c.saved"
        done
        [ $lost -gt $lostBefore ] && sed 's/^/    said: /' "$errors.$round"
        sed 's/^[^:]*: //' "$errors.$round" >>"$errors"
        rm -f "$errors.$round"
        ls -A "$server" | grep -v '^k318_info.dat$' | sed 's/^/  left in the folder: /'
    done
    figure "two-clients-$name" "$lost lost of $reported reported saved ($((rounds * 30)) saves)$(
        [ $duplicated -gt 0 ] && echo "; $duplicated records twice in the file")"
    sort "$errors" | sed 's/[0-9][0-9]*/N/g' | sort | uniq -c | sort -rn | head -5 | sed 's/^/  /'
    if [ $duplicated -gt 0 ]; then
        fail "two-clients-$name" "$duplicated records are in the file twice"
    elif [ $lost -eq 0 ] && [ $reported -gt 0 ]; then pass "two-clients-$name"; else
        fail "two-clients-$name" "$lost of the $reported records reported saved are not in the file"
    fi
}

case_two_clients_local() {
    make_share || { fail two-clients-local "no share"; return; }
    two_clients local $share/local $share/local $share/local
}
case_two_clients_nfs() {
    start_nfs || { fail two-clients-nfs "the NFS server did not start"; return; }
    local options name
    for options in vers=3 vers=3,nolock vers=4.2 vers=4.2,local_lock=all; do
        name=nfs-${options//[=,]/-}
        mount_nfs /mnt/na "$options" && mount_nfs /mnt/nb "$options" || {
            fail "two-clients-$name" "mount failed"; continue; }
        two_clients "$name" /mnt/na/$name /mnt/nb/$name $share/$name
        umount /mnt/na /mnt/nb
    done
}
case_two_clients_sshfs() {
    start_sshd || { fail two-clients-sshfs "sshd did not start"; return; }
    mount_sshfs /mnt/sa && mount_sshfs /mnt/sb || { fail two-clients-sshfs "sshfs failed"; return; }
    two_clients sshfs /mnt/sa/sshfs /mnt/sb/sshfs $share/sshfs
    umount /mnt/sa /mnt/sb
}
case_two_clients_smb() {
    start_samba || { fail two-clients-smb "samba did not start"; return; }
    mount_smb /mnt/ca && mount_smb /mnt/cb || { fail two-clients-smb "mount failed"; return; }
    two_clients smb /mnt/ca/cifs /mnt/cb/cifs $share/cifs
    umount /mnt/ca /mnt/cb
}

# --- Sticks ----------------------------------------------------------------------------------

# A stick's file system: how it is made on a device ("{}") and mounted ("{dev}", "{dir}").
declare -A stick_make=(
    [vfat]="mkfs.vfat {}" [vfat-flush]="mkfs.vfat {}" [exfat]="mkfs.exfat {}"
    [fusefat]="mkfs.vfat {}" [exfat-fuse]="mkfs.exfat {}" [ntfs-3g]="mkntfs -F -Q {}"
    [ext4]="mkfs.ext4 -q -F {}" [btrfs]="mkfs.btrfs -q -f {}"
)
declare -A stick_mount=(
    [vfat]="mount -t vfat {dev} {dir}"
    [vfat-flush]="mount -t vfat -o flush,uid=0,gid=0,umask=022 {dev} {dir}"
    [exfat]="mount -t exfat {dev} {dir}"
    # fsname: the device in the mount table, as a desktop mounts it, so that sticks are told apart.
    [fusefat]="fusefat -o rw+,umask=000,fsname={dev} {dev} {dir}"
    [exfat-fuse]="mount.exfat-fuse -o umask=000 {dev} {dir}"
    [ntfs-3g]="ntfs-3g -o umask=000 {dev} {dir}"
    [ext4]="mount {dev} {dir}"
    [btrfs]="mount {dev} {dir}"
)
# fusefat empties a folder that it renames (fsck finds the files' clusters unused): its
# sticks' folders are moved by the kernel's vfat.
declare -A stick_mover=([fusefat]=vfat)
stick_size() { case $1 in btrfs) echo 160 ;; ntfs-3g) echo 64 ;; *) echo 48 ;; esac; }
mount_stick() {  # FS DEVICE FOLDER [EXTRA OPTIONS, as -o]
    local command=${stick_mount[$1]//\{dev\}/$2}
    command=${command//\{dir\}/$3}
    modprobe fuse 2>/dev/null
    # shellcheck disable=SC2086
    $command ${4:+-o $4}
}
unmount() {
    local i
    for i in 1 2 3 4 5 6 7 8 9 10; do
        umount "$1" 2>/dev/null && return 0
        sleep 0.3
    done
    umount "$1"
}

# One window open all along: SESSION_SAY ID saves a record and sets $said to the answer.
session_start() {  # FOLDER
    coproc SESSION { "$client" --in "$1" session 2>&1; }
}
session_say() {
    said=
    echo "$1" >&"${SESSION[1]}"
    read -r -t 120 said <&"${SESSION[0]}" || said="(no answer)"
}
session_end() {
    exec {SESSION[1]}>&- 2>/dev/null
    wait "$SESSION_PID" 2>/dev/null
}

# The data folder on a stick is taken out and comes back in many ways; the same folder back is
# the same place (saves go on), another stick, another folder or the empty mount point is not
# (the save is refused, and writes nothing there), and the entries that a refused save kept
# reach the stick when it is back.
come_back() {  # FS
    local fs=$1 place=/mnt/stick a b other
    modprobe loop
    # mkntfs takes its serial number from the clock's second: sticks made in the same second
    # would be one volume cloned, which real sticks are not.
    local apart=0
    [ "$fs" = ntfs-3g ] && apart=1.1
    a=$(image "$fs-a" "$(stick_size "$fs")" "${stick_make[$fs]}") && sleep $apart &&
        b=$(image "$fs-b" "$(stick_size "$fs")" "${stick_make[$fs]}") && sleep $apart &&
        other=$(image "$fs-other" "$(stick_size "$fs")" "${stick_make[$fs]}") ||
        { fail "come-back-$fs" "cannot make the sticks"; return; }
    mkdir -p $place /mnt/elsewhere
    # The other stick has a folder of the same name, made in the same way: on a fresh btrfs it
    # has the same inode number as the first stick's.
    mount_stick "$fs" "$b" $place && mkdir $place/records && unmount $place
    mount_stick "$fs" "$a" $place && mkdir $place/records ||
        { fail "come-back-$fs" "cannot mount"; return; }
    session_start $place/records
    local accepted=0 refused=0 wrong=
    expect() {  # saved|refused ID WHAT
        session_say "$2"
        note "$3: $said"
        if [[ $said == "saved $2"* ]]; then
            [ "$1" = saved ] && accepted=$((accepted + 1)) || wrong+="; $3 was taken for the same"
        else
            [ "$1" = refused ] && refused=$((refused + 1)) || wrong+="; $3 was refused: $said"
        fi
    }
    expect saved c1 "the first save"
    sync; echo 3 >/proc/sys/vm/drop_caches
    expect saved c2 "the kernel forgot the folder"
    unmount $place && mount_stick "$fs" "$a" $place
    expect saved c3 "the stick put back"
    unmount $place && mount_stick "$fs" "$other" /mnt/elsewhere && mount_stick "$fs" "$a" $place
    expect saved c4 "put back after another mount"
    unmount /mnt/elsewhere
    unmount $place && mount_stick "$fs" "$b" $place
    expect refused c5 "another stick"
    local leaked=
    [ -e $place/records/k318_info.dat ] && leaked+=" another stick's folder;"
    # The folders are moved by the driver that renames them whole, as on another computer.
    local mover=${stick_mover[$fs]:-$fs}
    unmount $place && mount_stick "$mover" "$a" $place && mv $place/records $place/records.old &&
        mkdir $place/records &&
        { [ "$mover" = "$fs" ] || { unmount $place && mount_stick "$fs" "$a" $place; }; }
    expect refused c6 "another folder of the name"
    [ -e $place/records/k318_info.dat ] && leaked+=" the other folder;"
    # What a save wrote into the other folder goes with it; the entries are still the window's.
    [ "$mover" = "$fs" ] || { unmount $place && mount_stick "$mover" "$a" $place; }
    rm -rf $place/records && mv $place/records.old $place/records && unmount $place
    if mountpoint -q $place; then
        session_end
        while mountpoint -q $place; do umount -l $place; done
        losetup -d "$a" "$b" "$other"
        fail "come-back-$fs" "the stick would not unmount"
        return
    fi
    expect refused c7 "the empty mount point"
    ls -A $place | grep -q . && leaked+=" the empty mount point;"
    mount_stick "$fs" "$a" $place
    expect saved c8 "back after all these"
    session_end
    local missing=
    local id
    for id in c1 c2 c3 c4 c5 c6 c7 c8; do
        ids_in $place/records/k318_info.dat | grep -qx $id || missing+=" $id"
    done
    unmount $place
    losetup -d "$a" "$b" "$other"
    figure "come-back-$fs" "the same folder accepted $accepted of 5, others refused $refused of 3"
    if [ -n "$wrong$leaked$missing" ]; then
        fail "come-back-$fs" "${wrong#; }${leaked:+; written into:$leaked}${missing:+; not in the file at the end:$missing}"
    else
        pass "come-back-$fs"
    fi
}
case_come_back() {
    local fs
    for fs in "${come_back_file_systems[@]}"; do come_back "$fs"; done
}
come_back_file_systems=(vfat vfat-flush exfat ext4 btrfs fusefat exfat-fuse ntfs-3g)

# The same on a network home: the server's folder comes back after the kernel forgot it and
# after the home is mounted again (sshfs: its server restarted); another folder of the name
# on the server is refused.
come_back_net() {  # NAME MOUNT-COMMAND...
    local name=$1 place=/mnt/net
    shift
    mkdir -p $place
    "$@" $place || { fail "come-back-$name" "cannot mount"; return; }
    rm -rf $share/back && mkdir -p $place/back
    session_start $place/back
    local accepted=0 refused=0 wrong=
    expect() {  # saved|refused ID WHAT
        session_say "$2"
        note "$3: $said"
        if [[ $said == "saved $2"* ]]; then
            [ "$1" = saved ] && accepted=$((accepted + 1)) || wrong+="; $3 was taken for the same"
        else
            [ "$1" = refused ] && refused=$((refused + 1)) || wrong+="; $3 was refused: $said"
        fi
    }
    expect saved n1 "the first save"
    sync; echo 3 >/proc/sys/vm/drop_caches
    expect saved n2 "the kernel forgot the folder"
    unmount $place
    if [ "$name" = sshfs ]; then
        kill "$(cat /run/k-ssh/sshd.pid)"; sleep 0.5; sshd_up=
        start_sshd || { fail "come-back-$name" "sshd did not start again"; session_end; return; }
    fi
    "$@" $place
    expect saved n3 "mounted again"
    mv $share/back $share/back.old && mkdir $share/back
    # A client that has not looked again may still reach the folder it read from, now under
    # another name: saving there keeps the records where they were.
    session_say n4
    note "another folder of the name on the server: $said"
    if [[ $said != "saved n4"* ]]; then
        refused=$((refused + 1))
    elif ids_in $share/back.old/k318_info.dat | grep -qx n4; then
        refused=$((refused + 1))
        note "(saved into the folder it was read from, under its new name)"
    else
        wrong+="; another folder of the name on the server was taken for the same"
    fi
    [ -e $share/back/k318_info.dat ] && wrong+="; written into the other folder"
    rmdir $share/back && mv $share/back.old $share/back
    expect saved n5 "the folder back on the server"
    session_end
    local id missing=
    for id in n1 n2 n3 n4 n5; do
        ids_in $share/back/k318_info.dat | grep -qx $id || missing+=" $id"
    done
    unmount $place
    figure "come-back-$name" "the same folder accepted $accepted of 4, another refused (or the old one kept to) $refused of 1"
    if [ -n "$wrong$missing" ]; then
        fail "come-back-$name" "${wrong#; }${missing:+; not in the file at the end:$missing}"
    else
        pass "come-back-$name"
    fi
}
case_come_back_net() {
    start_nfs && come_back_net nfs-4.2 mount_nfs_at vers=4.2
    start_nfs && come_back_net nfs-3 mount_nfs_at vers=3
    start_samba && come_back_net smb mount_smb
    start_sshd && come_back_net sshfs mount_sshfs
}
mount_nfs_at() { mount_nfs "$2" "$1"; }

# A stick mounted by root for everyone (owner root, umask 000), as a school's desktops may:
# a user who is not root saves into a folder that root made, over a register root saved, and
# again over the user's own.
shared_stick() {  # FS OPTIONS
    local fs=$1 options=$2 place=/mnt/shared dev
    local name="shared-$fs${options:+-${options//[=,]/-}}"
    modprobe loop
    dev=$(image "$name" "$(stick_size "$fs")" "${stick_make[$fs]}") ||
        { fail "$name" "cannot make the stick"; return; }
    mkdir -p $place
    mount_stick "$fs" "$dev" $place "$options" || { fail "$name" "cannot mount"; return; }
    mkdir -p $place/records $place/fresh
    local out wrong= saved=0
    out=$("$client" --in $place/records once r1 2>&1)
    [ "$out" = saved ] || wrong+="; root's save: $out"
    local id folder
    for id in u1 u2 f1; do
        folder=$place/records
        [ $id = f1 ] && folder=$place/fresh
        out=$(setpriv --reuid=nobody --regid=nogroup --clear-groups \
            "$client" --in $folder once $id 2>&1)
        note "nobody saves $id: $out"
        if [ "$out" = saved ] && ids_in $folder/k318_info.dat | grep -qx $id; then
            saved=$((saved + 1))
        else
            wrong+="; nobody's save of $id: $out"
        fi
    done
    ids_in $place/records/k318_info.dat | grep -qx r1 || wrong+="; root's record is gone"
    unmount $place
    losetup -d "$dev"
    figure "$name" "$saved of 3 saves as nobody saved"
    if [ -n "$wrong" ]; then fail "$name" "${wrong#; }"; else pass "$name"; fi
}
case_shared_sticks() {
    shared_stick vfat uid=0,gid=0,umask=000
    shared_stick vfat uid=0,gid=0,umask=000,flush
    shared_stick exfat uid=0,gid=0,umask=000
    shared_stick ntfs-3g uid=0,gid=0
    shared_stick fusefat allow_other
    shared_stick exfat-fuse ""
}

# --- Power loss -------------------------------------------------------------------------------

# Every write of three saves onto a stick recorded with dm-log-writes, each "saved" marked in the
# log, and every state that a power loss at any moment can leave replayed (replay_log_writes.py):
# each must start with every record reported saved before it.
declare -A power_loss_mount=(
    [vfat]="" [vfat-flush]="flush" [exfat]="" [ext4]="" [btrfs]=""
)
power_loss() {  # FS
    local fs=$1 size=32 place=/mnt/pl data log
    [ "$fs" = btrfs ] && size=128
    modprobe loop && modprobe dm-log-writes || { fail "power-loss-$fs" "no dm-log-writes"; return; }
    data=$(image "pl-$fs" $size "${stick_make[$fs]}") || { fail "power-loss-$fs" "no stick"; return; }
    truncate -s 0 $work/pl-log.img && truncate -s 512M $work/pl-log.img
    log=$(losetup -f --show $work/pl-log.img)
    mkdir -p $place
    mount_stick "$fs" "$data" $place "${power_loss_mount[$fs]}" && mkdir $place/records || {
        fail "power-loss-$fs" "cannot mount"; return; }
    local i
    for i in $(seq 27); do "$client" --in $place/records once p$i >/dev/null; done
    unmount $place
    cp --sparse=always "$work/pl-$fs.img" $work/pl-base.img
    # No udev in the guest: dmsetup makes the device's node itself.
    dmsetup create --noudevsync klas-lw \
        --table "0 $(blockdev --getsz "$data") log-writes $data $log" && dmsetup mknodes klas-lw ||
        { fail "power-loss-$fs" "dmsetup failed"; return; }
    mount_stick "$fs" /dev/mapper/klas-lw $place "${power_loss_mount[$fs]}"
    local id out saved=0
    for id in p28 p29 p30; do
        out=$("$client" --in $place/records once $id 2>&1)
        note "$id: $out"
        if [ "$out" = saved ]; then
            dmsetup message klas-lw 0 mark saved-$id
            saved=$((saved + 1))
        fi
    done
    unmount $place
    dmsetup remove --noudevsync klas-lw
    losetup -d "$data" "$log"
    local report
    report=$(python3 "$here/replay_log_writes.py" $work/pl-log.img $work/pl-base.img \
        $work/pl-states bash "$here/guest.sh" "$build" check_state "$fs")
    local status=$?
    echo "$report" | grep '^lost' | head -8 | sed 's/^/  /'
    local summary
    summary=$(echo "$report" | tail -1)
    figure "power-loss-$fs" "$saved of 3 saves saved; $summary"
    rm -rf $work/pl-states $work/pl-log.img $work/pl-base.img "$work/pl-$fs.img"
    if [ $status -eq 0 ] && [ $saved -eq 3 ]; then pass "power-loss-$fs"; else
        fail "power-loss-$fs" "${summary}"
    fi
}
# A state left by a power loss, as the next start finds it: the IDs of the register, or why not.
check_state() {  # FS IMAGE
    local fs=$1 dev place=/mnt/pl-check status
    dev=$(losetup -f --show "$2") || return 1
    mkdir -p $place
    if ! mount_stick "$fs" "$dev" $place "${power_loss_mount[$fs]}" 2>/dev/null; then
        echo "the stick does not mount" >&2
        losetup -d "$dev"
        return 1
    fi
    "$client" --in $place/records list
    status=$?
    [ $status -ne 0 ] && grep -rl . $place 2>/dev/null | head -3 | sed 's/^/found /' >&2
    umount $place || umount -l $place
    losetup -d "$dev"
    return $status
}
power_loss_file_systems=(vfat-flush vfat exfat ext4 btrfs)
case_power_loss() {
    local fs
    for fs in "${power_loss_file_systems[@]}"; do power_loss "$fs"; done
}
# One of them alone: power_loss_vfat_flush, power_loss_ext4, ...
for fs in "${power_loss_file_systems[@]}"; do
    eval "case_power_loss_${fs//-/_}() { power_loss $fs; }"
done

# --- Sync tools -------------------------------------------------------------------------------

# A sync tool (sync_tool.py) puts its own version of the register in place as soon as a save
# puts the new file there. When it is done before the save ends, the save must end merged,
# with the record kept aside and named, or refused: never "saved" with the record nowhere in
# the folder. Tries where the tool came after the save ended are counted apart.
sync_race() {  # NAME MODE FOLDER TRIES
    local name=$1 mode=$2 folder=$3 tries=$4 try
    local lost=0 during=0 after=0 none=0 merged=0 aside=0 refused=0
    for try in $(seq "$tries"); do
        rm -rf "$folder" && mkdir -p "$folder"
        printf '"a  A  B  1  "\r\n"b  A  B  1  "\r\n' >"$folder/k318_info.dat"
        # Now at once, now a little later: the save's steps after the exchange take that long.
        coproc SYNC { exec python3 "$here/sync_tool.py" "$folder" "$mode" $((try % 4 == 3 ? 2 : 0)); }
        local ready=
        read -r -t 20 ready <&"${SYNC[0]}"
        local out ended tool kept
        out=$("$client" --in "$folder" --stamp once t$try 2>&1)
        read -r -t 10 tool <&"${SYNC[0]}" || tool=none
        wait "$SYNC_PID" 2>/dev/null
        ended=$(sed -n 's/^ended //p' <<<"$out")
        local said
        # "saved" once the save said so; else its first words. What it did besides goes to
        # standard error, and may come first.
        said=$(grep -qx saved <<<"$out" && echo saved || grep -v '^ended ' <<<"$out" | head -1)
        if [[ $tool != done* ]] || [ -z "$ended" ]; then
            none=$((none + 1))
            continue
        fi
        if [ "${tool#done }" -gt "$ended" ]; then
            after=$((after + 1))
            continue
        fi
        during=$((during + 1))
        if [ "$said" != saved ]; then
            refused=$((refused + 1))
        elif ids_in "$folder/k318_info.dat" | grep -qx "t$try"; then
            merged=$((merged + 1))
        elif kept=$(grep -lx "\"t$try  .*" "$folder"/k318_info.dat.kept-* 2>/dev/null | head -1) &&
            [ -n "$kept" ]; then
            # Kept aside: the message must name the file.
            grep -qF "$(basename "$kept")" <<<"$out" && aside=$((aside + 1)) || {
                lost=$((lost + 1)); note "try $try: kept aside unsaid: $out"; }
        else
            lost=$((lost + 1))
            note "try $try: said saved, not in the folder: $(ls -A "$folder" | tr '\n' ' ')(the" \
                "tool's version was in place $(((ended - ${tool#done }) / 1000)) µs before the save ended)"
        fi
        [ "$said" != saved ] && [ $refused -le 3 ] && note "try $try: $said"
    done
    figure "sync-$name" "$lost lost of $during tries where the tool came during the save (merged $merged, kept aside $aside, refused or failed $refused); $after came after the save ended, $none never"
    if [ $lost -gt 0 ]; then fail "sync-$name" "$lost records reported saved are nowhere"
    elif [ $during -eq 0 ]; then fail "sync-$name" "the tool never came during a save"
    else pass "sync-$name"; fi
}
case_sync_tools() {
    make_share || { fail sync-tools "no disk"; return; }
    sync_race recreate-ext4 recreate $share/sync 80
    sync_race rename-ext4 rename $share/sync 40
    local dev place=/mnt/sync-stick
    dev=$(image sync-exfat 48 "mkfs.exfat {}") && mkdir -p $place &&
        mount_stick exfat-fuse "$dev" $place || { fail sync-append-exfat-fuse "no stick"; return; }
    sync_race append-exfat-fuse append $place/sync 40
    unmount $place
    losetup -d "$dev"
}

# Sourced, it only defines the above, for trying things by hand in the guest.
if [ "${BASH_SOURCE[0]}" != "$0" ]; then return 0; fi
[ -x "$client" ] || { echo "FAIL setup: no $client"; exit 1; }
if [ "${1:-}" = check_state ]; then
    shift
    check_state "$@"
    exit
fi
cases=("$@")
if [ ${#cases[@]} -eq 0 ]; then
    cases=(smb smb_window two_clients_local two_clients_nfs two_clients_sshfs two_clients_smb come_back come_back_net shared_sticks sync_tools
        power_loss)
fi
for c in "${cases[@]}"; do
    start=$(date +%s)
    "case_${c//-/_}"
    note "($c: $(($(date +%s) - start)) s)"
done
exit $failed
