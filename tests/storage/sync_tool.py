#!/usr/bin/env python3
"""A file sync tool as it may act on the data folder while a save runs.

    sync_tool.py FOLDER MODE [PAUSE_MS]

It keeps the data file's content as it is at the start (its last synced version) and says
"ready". At the first sign that the save put its file in place (the name k318_info.dat moved
to or written), it at once puts its own version there: the synced content and a record of its
own ("sync" ID), in one of three ways (MODE):
    recreate   deletes the data file and, after PAUSE_MS (as it fetches its copy), creates
               its own
    rename     writes its version beside the file and renames it over
    append     appends its record to the file as it now is, in place
It waits PAUSE_MS before it begins, too (0 by default). Then it says "done NS", NS the wall clock in nanoseconds when its version was in place, and
ends; "none" when no sign came within 5 seconds.
"""
import ctypes
import os
import select
import struct
import sys
import time

IN_CLOSE_WRITE, IN_MOVED_TO, IN_CREATE = 0x8, 0x80, 0x100
NAME = b"k318_info.dat"
RECORD = b'"sync  Sync  Tool  1  "\r\n'


def main():
    folder, mode = sys.argv[1], sys.argv[2]
    pause = float(sys.argv[3]) / 1000 if len(sys.argv) > 3 else 0
    path = os.path.join(folder, NAME.decode())
    with open(path, "rb") as f:
        synced = f.read()
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(os.O_CLOEXEC)
    if fd < 0 or libc.inotify_add_watch(fd, folder.encode(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0:
        sys.exit("inotify: " + os.strerror(ctypes.get_errno()))
    print("ready", flush=True)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        if not select.select([fd], [], [], 0.05)[0]:
            continue
        buffer = os.read(fd, 65536)
        at, seen = 0, False
        while at < len(buffer):
            _, _, _, length = struct.unpack_from("iIII", buffer, at)
            name = buffer[at + 16 : at + 16 + length].rstrip(b"\0")
            seen = seen or name == NAME
            at += 16 + length
        if not seen:
            continue
        time.sleep(pause)
        try:
            if mode == "recreate":
                os.unlink(path)
                time.sleep(pause)
                with open(path, "xb") as f:
                    f.write(synced + RECORD)
            elif mode == "rename":
                beside = os.path.join(folder, ".sync-" + NAME.decode())
                with open(beside, "wb") as f:
                    f.write(synced + RECORD)
                os.rename(beside, path)
            else:
                with open(path, "r+b") as f:
                    f.seek(0, os.SEEK_END)
                    f.write(RECORD)
        except OSError as error:
            print(f"failed {error}", flush=True)
            return
        print(f"done {time.time_ns()}", flush=True)
        return
    print("none", flush=True)


if __name__ == "__main__":
    main()
