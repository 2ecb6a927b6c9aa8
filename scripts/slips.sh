#!/usr/bin/env bash
# Hand-made slips, run one by one: each is applied to its file in place, the build folder is
# rebuilt, the unit and window tests are run, and the file is put back byte for byte (also on
# Ctrl-C). A slip is caught when a test fails, survived when all pass, and not counted when it
# does not compile.
#
#   scripts/slips.sh SLIPS-FILE [BUILD-DIR] [ONLY-ID...]
#
# BUILD-DIR (build-slips by default) is configured when missing. LABELS (unit|window), JOBS (6)
# and CTEST_ARGS tune the test run (-R NAMES, say), TARGETS builds only those targets; WINDOWS=1 builds with the windows preset into BUILD-DIR
# and runs the Windows tests under Wine as scripts/windows.sh does (its Qt for Windows unpacked
# first: scripts/windows.sh build does that).
#
# The slips file, blocks of:
#   ## ID | what a user would see
#   @ path/from/the/top
#   <<<
#   the exact original text (once in the file)
#   ===
#   its replacement
#   >>>
# Lines beginning "#" outside a block are comments. The tally goes to BUILD-DIR/slips.log too.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
slips=$(realpath "$1")
build=${2:-build-slips}
shift $(($# >= 2 ? 2 : 1))
cd "$top"
case $build in /*) ;; *) build=$top/$build ;; esac
exec python3 - "$slips" "$build" "$@" <<'PY'
import os, re, signal, subprocess, sys, time

slips_file, build, only = sys.argv[1], sys.argv[2], set(sys.argv[3:])
labels = os.environ.get("LABELS", "unit|window")
jobs = os.environ.get("JOBS", "6")
windows = os.environ.get("WINDOWS") == "1"
extra = os.environ.get("CTEST_ARGS", "").split()
# Only these targets built, when set (TARGETS="a b"): a part of the tree that others break.
targets = ["--target"] + os.environ["TARGETS"].split() if os.environ.get("TARGETS") else []

def parse(text):
    slips, lines, i = [], text.split("\n"), 0
    while i < len(lines):
        m = re.match(r"## (\S+) \| (.*)", lines[i])
        if not m:
            i += 1
            continue
        sid, seen = m.group(1), m.group(2).strip()
        path = lines[i + 1][2:].strip()
        assert lines[i + 2] == "<<<", f"{sid}: <<< expected"
        j = i + 3
        orig = []
        while lines[j] != "===":
            orig.append(lines[j]); j += 1
        j += 1
        repl = []
        while lines[j] != ">>>":
            repl.append(lines[j]); j += 1
        slips.append((sid, seen, path, "\n".join(orig), "\n".join(repl)))
        i = j + 1
    return slips

def run(cmd, log, timeout=None):
    with open(log, "ab") as out:
        out.write(("\n$ " + " ".join(cmd) + "\n").encode()); out.flush()
        try:
            return subprocess.run(cmd, stdout=out, stderr=subprocess.STDOUT,
                                  timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            return 124

def configure():
    if os.path.exists(os.path.join(build, "build.ninja")):
        return
    if windows:
        cmd = ["cmake", "--preset", "windows", "-B", build, "-G", "Ninja"]
    else:
        cmd = ["cmake", "--preset", "default", "-B", build, "-G", "Ninja",
               "-DBUILD_TESTING=ON"]
    if run(cmd, os.path.join(build + ".configure.log")) != 0:
        sys.exit("configure failed: see " + build + ".configure.log")

def start_wine():
    # As scripts/windows.sh does: a prefix of the build folder's own, dot files shown, and one
    # Wine server kept running for every test.
    prefix = os.path.join(build, "wine")
    os.environ.update(WINEPREFIX=prefix, WINEDLLOVERRIDES="mscoree,mshtml=", WINEDEBUG="-all")
    log = os.path.join(build, "slips-wine.log")
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        run(["wineboot", "--init"], log)
        run(["wineserver", "-w"], log)
    reg = os.path.join(prefix, "user.reg")
    if '"ShowDotFiles"="Y"' not in (open(reg, errors="replace").read()
                                    if os.path.exists(reg) else ""):
        run(["wineserver", "-k"], log)
        run(["wine", "reg", "add", "HKCU\\Software\\Wine", "/v", "ShowDotFiles", "/d", "Y",
             "/f"], log)
        run(["wineserver", "-w"], log)
    run(["bash", "scripts/start-wine.sh", os.path.join(build, "wine-services.log")], log)

def tests(log):
    cmd = ["ctest", "--test-dir", build, "-L", labels, "-j", jobs, "--timeout", "300",
           "--stop-on-failure", "--output-on-failure"] + extra
    return run(cmd, log)

configure()
if windows:
    start_wine()
os.makedirs(os.path.join(build, "slips"), exist_ok=True)
slips = parse(open(slips_file, encoding="utf-8").read())
results, restore = [], {}

def put_back(*_):
    for path, data in restore.items():
        with open(path, "wb") as f:
            f.write(data)
    restore.clear()
signal.signal(signal.SIGINT, lambda *a: (put_back(), sys.exit(130)))
signal.signal(signal.SIGTERM, lambda *a: (put_back(), sys.exit(143)))

try:
    for sid, seen, path, orig, repl in slips:
        if only and sid not in only:
            continue
        data = open(path, "rb").read()
        text = data.decode("utf-8")
        if text.count(orig) != 1:
            results.append((sid, "not-applied", seen, path))
            print(f"{sid:12} not-applied ({text.count(orig)} matches) {path}", flush=True)
            continue
        log = os.path.join(build, "slips", sid + ".log")
        open(log, "w").close()
        restore[path] = data
        with open(path, "wb") as f:
            f.write(text.replace(orig, repl).encode("utf-8"))
        began = time.time()
        try:
            if run(["cmake", "--build", build, "-j", jobs] + targets, log) != 0:
                verdict = "no-compile"
            else:
                verdict = "caught" if tests(log) != 0 else "SURVIVED"
        finally:
            put_back()
        results.append((sid, verdict, seen, path))
        # Which tests caught it, from CTest's list at the end of the log.
        by = ""
        if verdict == "caught":
            failed = re.findall(r"^\s*\d+ - (\S+) \(", open(log, errors="replace").read(), re.M)
            by = " by " + ",".join(failed) if failed else ""
        print(f"{sid:12} {verdict:11} {time.time() - began:5.0f} s  {path}: {seen}{by}",
              flush=True)
finally:
    put_back()
    # The tree as it was, built again, so the next run starts from it.
    run(["cmake", "--build", build, "-j", jobs] + targets,
        os.path.join(build, "slips", "restore.log"))
    if windows:
        run(["wineserver", "-k"], os.path.join(build, "slips-wine.log"))

counted = [r for r in results if r[1] in ("caught", "SURVIVED")]
caught = sum(1 for r in counted if r[1] == "caught")
lines = [f"{sid:12} {verdict:11} {path}: {seen}" for sid, verdict, seen, path in results]
lines.append(f"caught {caught} of {len(counted)}"
             + (f" ({100 * caught / len(counted):.0f} %)" if counted else "")
             + f"; {sum(1 for r in results if r[1] == 'no-compile')} did not compile, "
             + f"{sum(1 for r in results if r[1] == 'not-applied')} not applied")
survivors = [r[0] for r in results if r[1] == "SURVIVED"]
if survivors:
    lines.append("survived: " + " ".join(survivors))
with open(os.path.join(build, "slips.log"), "a") as f:
    f.write("\n".join(lines) + "\n")
print("\n".join(lines))
PY
