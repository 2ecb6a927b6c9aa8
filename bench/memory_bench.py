#!/usr/bin/env python3
"""Peak memory of the register editor over the largest register it accepts, against plain
widgets that list the same file's lines from the start and, at Save Updates, ask as the editor
does and write them back (bench/plain_controls given the register's path):
after start-up, after Show and after a Save, in interleaved rounds under one X server (run
inside xvfb-run). Usage:
    memory_bench.py QUORVEL1 PLAIN_CONTROLS [ROUNDS]
Prints the median peak resident memory (VmHWM) of each, in MiB."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PART = b"x" * 32767
MARKS = b"1." + b"0" * 32765  # a number of 32767 characters
LINE = b'"' + b"  ".join([PART, PART, PART, MARKS]) + b'  "\r\n'


def peak_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20).stdout


def window_of(pid):
    for _ in range(200):
        found = xdotool("search", "--onlyvisible", "--pid", str(pid)).split()
        if found:
            return found[0]
        time.sleep(0.05)
    raise RuntimeError("no window")


def answer_save_question():
    for _ in range(100):
        box = xdotool("search", "--onlyvisible", "--name", "^Confirm Saving Request$").split()
        if box:
            xdotool("windowfocus", "--sync", box[0])
            xdotool("key", "Return")
            return
        time.sleep(0.05)
    raise RuntimeError("no question before saving")


def run(program, editor, args=()):
    home = tempfile.mkdtemp(prefix="klas-mem-")
    os.makedirs(os.path.join(home, "klas318"))
    with open(os.path.join(home, "klas318", "k318_info.dat"), "wb") as f:
        f.write(LINE * 30)
    env = dict(os.environ, HOME=home, QT_QPA_PLATFORM="xcb", LANG="C.UTF-8")
    register = os.path.join(home, "klas318", "k318_info.dat")
    p = subprocess.Popen([program, *([register] if args else [])], env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = window_of(p.pid)
        time.sleep(0.5)
        peaks = [peak_mib(p.pid)]
        if editor:
            xdotool("windowfocus", "--sync", window)
            xdotool("key", "--delay", "30", "Tab", "Tab", "Tab", "Return")  # Show
            time.sleep(1.0)
            peaks.append(peak_mib(p.pid))
            xdotool("key", "--delay", "30", *["Tab"] * 5, "Return")  # Save Updates
        else:
            # Its Save Updates where the editor has it, clicked.
            xdotool("mousemove", "--window", window, "268", "440", "click", "1")
        answer_save_question()
        time.sleep(1.0)
        peaks.append(peak_mib(p.pid))
        return peaks
    finally:
        p.kill()
        p.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    editor, plain = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    samples = {"editor": [], "plain": []}
    for _ in range(rounds):
        samples["editor"].append(run(editor, True))
        samples["plain"].append(run(plain, False, args=True))
    floor = statistics.median(s[0] for s in samples["plain"])
    saved = statistics.median(s[1] for s in samples["plain"])
    print(f"plain widgets holding the texts: {floor:.1f} MiB; after asking and writing them: "
          f"{saved:.1f} MiB")
    for i, when in enumerate(["start-up", "after Show", "after Save"]):
        mib = statistics.median(s[i] for s in samples["editor"])
        against = saved if when == "after Save" else floor
        print(f"Quorvel1 {when}: {mib:.1f} MiB, {mib / against:.2f} x plain widgets"
              + (" after theirs" if when == "after Save" else ""))


if __name__ == "__main__":
    main()
