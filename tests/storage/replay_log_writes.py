#!/usr/bin/env python3
"""Power loss at every moment of a recorded run, from the log of the kernel's dm-log-writes.

The log (Documentation/admin-guide/device-mapper/log-writes.rst) starts with a super block in
sector 0 (magic, version, number of entries, sector size); each entry then takes one sector
(the sector written, the number of sectors, flags, the length of its data: a mark's text
follows the entry in its sector), followed by the sectors written. Writes are logged in the
order they completed, and only once a flush made them durable: the writes logged before a
flush reached the device in any order, any of them may be missing when the power goes before
the flush ends, all of them are there after it.

    replay_log_writes.py LOG BASE WORK CHECK...

BASE is the device as it was when the log began. For each flush in turn, the writes of all
earlier flushes are applied to a copy of BASE; then, for the moment after each mark before
that flush and for the flush itself, the FUA writes done by then and each of many subsets of
the other writes before the flush (every prefix; every subset when they are few, else each one
left out and a number of random ones): each such image is a state that a power loss can
leave. CHECK, with
the image's path as its last argument, mounts it, starts the program and prints the IDs it
finds, one a line (status 0), or says why it found none (status not 0). A mark "saved-ID"
tells that the save of ID said "saved": from then on, a state without ID loses a record that
was reported saved.

Prints a line for each state that lost one and a summary; ends with status 1 when any did.
"""
import os
import random
import shutil
import struct
import subprocess
import sys

MAGIC = 0x6A736677736872
FLUSH, FUA, DISCARD, MARK = 1, 2, 4, 8
ALL_SUBSETS_UP_TO = 6
RANDOM_SUBSETS = 24


class Entry:
    def __init__(self, sector, count, flags, data):
        self.sector, self.count, self.flags, self.data = sector, count, flags, data


def read_log(path):
    with open(path, "rb") as log:
        magic, version, entries, sector_size = struct.unpack("<QQQI", log.read(28))
        if magic != MAGIC or version != 1:
            sys.exit(f"{path}: not a dm-log-writes log")
        at = sector_size
        out = []
        for _ in range(entries):
            log.seek(at)
            sector, count, flags, length = struct.unpack("<QQQQ", log.read(32))
            at += sector_size
            if flags & MARK:
                out.append(Entry(0, 0, flags, log.read(length).decode(errors="replace")))
                continue
            data = b""
            if count and not flags & DISCARD:
                log.seek(at)
                data = log.read(count * sector_size)
                at += count * sector_size
            out.append(Entry(sector * sector_size, count, flags, data))
        return out, sector_size


def groups(entries):
    """The log cut at its flushes. Between two flushes: the marks and the FUA writes in the
    order they happened (each logged as it completed, a FUA write durable then), and the
    other writes, logged together at the flush: any of them may have reached the device at
    any moment before it. A flush's own data is written after it, so it is the next one's."""
    events, batch, out = [], [], []
    for e in entries:
        if e.flags & MARK:
            events.append(("mark", e.data))
        elif e.flags & DISCARD:
            continue  # kept as it was: what a device that ignores discards does
        elif e.flags & FLUSH:
            out.append((events, batch))
            events, batch = [], []
            if e.data:
                if e.flags & FUA:
                    events.append(("fua", e))
                else:
                    batch.append(e)
        elif e.flags & FUA:
            events.append(("fua", e))
        elif e.data:
            batch.append(e)
    out.append((events, batch))  # the last writes, never flushed
    return out


def cuts(events):
    """The moments worth a power loss between two flushes: just after each mark, and at the
    end; with the FUA writes done by then and the marks seen by then."""
    out = []
    for i, (kind, _) in enumerate(events):
        if kind == "mark":
            out.append(i + 1)
    out.append(len(events))
    for cut in sorted(set(out)):
        yield ([e for kind, e in events[:cut] if kind == "fua"],
               [e for kind, e in events[:cut] if kind == "mark"])


def subsets(n, rng):
    seen = set()
    picks = [tuple(range(k)) for k in range(n + 1)]  # every prefix
    if n <= ALL_SUBSETS_UP_TO:
        picks += [tuple(i for i in range(n) if m >> i & 1) for m in range(1 << n)]
    else:
        picks += [tuple(i for i in range(n) if i != j) for j in range(n)]
        picks += [tuple(i for i in range(n) if rng.random() < 0.5) for _ in range(RANDOM_SUBSETS)]
    for p in picks:
        if p not in seen:
            seen.add(p)
            yield p


def apply(image, writes):
    with open(image, "r+b") as f:
        for w in writes:
            f.seek(w.sector)
            f.write(w.data)


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    log, base, work, check = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    entries, _ = read_log(log)
    rng = random.Random(318)
    os.makedirs(work, exist_ok=True)
    durable = os.path.join(work, "durable.img")
    state = os.path.join(work, "state.img")
    shutil.copyfile(base, durable)
    states = lost_states = unreadable = after_saved = 0
    required = set()
    for index, (events, batch) in enumerate(groups(entries)):
        for fua, marks in cuts(events):
            need = required | {m[len("saved-"):] for m in marks if m.startswith("saved-")}
            for pick in subsets(len(batch), rng):
                shutil.copyfile(durable, state)
                apply(state, fua + [batch[i] for i in pick])
                states += 1
                after_saved += bool(need)
                result = subprocess.run(check + [state], capture_output=True, text=True)
                found = set(result.stdout.split()) if result.returncode == 0 else set()
                missing = sorted(need - found)
                if result.returncode != 0 and need:
                    unreadable += 1
                if missing:
                    lost_states += 1
                    print(f"lost {' '.join(missing)} after flush {index}, {len(fua)} FUA writes "
                          f"and writes {list(pick)} of {len(batch)}: "
                          f"{result.stderr.strip()[:160] or 'not in the register'}")
        apply(durable, [e for kind, e in events if kind == "fua"] + batch)
        required |= {m[len("saved-"):] for kind, m in events
                     if kind == "mark" and m.startswith("saved-")}
    print(f"{states} crash states, {after_saved} after a save said saved: {lost_states} lose a "
          f"record reported saved ({unreadable} with the register unreadable)")
    sys.exit(1 if lost_states else 0)


if __name__ == "__main__":
    main()
