#!/usr/bin/env python3
"""End-to-end scenarios of the Windows programs under Wine on an X server with a window manager,
driven with xdotool at the controls' places as a user's mouse and keyboard would; the bytes of
the data files in the Wine prefix and the exit status compared exactly. Wine answers no screen
reader, so what a window shows is not read here: the Linux scenarios read it.

    run_wine_e2e.py --programs DIR --out-dir DIR [--installer SETUP.EXE]

Needs DISPLAY (with a window manager), WINEPREFIX, and Wine started (wineboot) before.
"""
import argparse
import functools
import os
import subprocess
import sys

import driving
from driving import Failure, check, equal, wait_for, xdotool

WAIT = driving.WAIT = 20.0  # a Windows program under Wine takes a second to start
# Where each window puts its controls, in pixels of its client area, as the windows themselves
# lay them out (what control_places.exe wrote, read once at the start): {program: {control:
# (left, top, width, height)}}, and each window's client area as (width, height).
CONTROLS = {}
CLIENT_SIZES = {}


def read_places(path):
    with open(path, encoding="utf-8") as f:
        out = f.read()
    for line in out.splitlines():
        program, name, *numbers = line.split()
        if name == "window":
            CLIENT_SIZES[program] = tuple(int(n) for n in numbers)
        else:
            CONTROLS.setdefault(program, {})[name] = tuple(int(n) for n in numbers)
    if not all(p in CLIENT_SIZES for p in ("Quorvel1", "Quorvel2", "Brisquel")):
        raise Failure(f"{path} tells no places: {out!r}")


FIELDS = {
    "Quorvel1": ["cmbID", "txtFN", "txtGN", "txtMarks"],
    "Quorvel2": ["cmbID", "txtAsg1", "txtAsg2", "txtAsg3"],
}
TITLES = {"Quorvel1": "Quorvel 1", "Quorvel2": "Quorvel 2", "Brisquel": "Brisquel"}


def windows_titled(title):
    found = xdotool("search", "--onlyvisible", "--name", f"^{title}$")
    return [int(w) for w in found.split()] if found else []


def activate(wid):
    """Makes WID the window that the keys go to, as the window manager tells it: a click alone
    has the window manager give the focus in its own time, after keys sent meanwhile. Once it
    is, what is sent next reaches the program in the order sent, with no pause between."""
    if xdotool("getactivewindow") != str(wid):
        xdotool("windowactivate", "--sync", wid)
        try:
            wait_for(lambda: xdotool("getactivewindow") == str(wid), "", 5)
        except Failure:
            active = xdotool("getactivewindow")
            raise Failure(f"window {wid} ({xdotool('getwindowname', wid)!r}) not active after 5 s:"
                          f" {active} ({xdotool('getwindowname', active)!r}) is")


def geometry(wid):
    """Where the window's client area is on the screen, and its size: xwininfo's, as
    xdotool's position of a window that the window manager framed is off by the frame."""
    out = subprocess.run(["xwininfo", "-id", str(wid)], capture_output=True, text=True,
                         timeout=30).stdout
    values = dict(line.strip().split(":", 1) for line in out.splitlines() if ":" in line)
    return tuple(int(values[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y",
                                          "Width", "Height"))


class Program:
    def __init__(self, harness, name, env=None, folder=None):
        self.name = name
        self.title = TITLES[name]
        self.log = open(os.path.join(harness.out_dir, f"{name}-{harness.count}.log"), "wb")
        harness.count += 1
        exe = os.path.join(folder or harness.programs, name + ".exe")
        # FreeType draws every letter under Wine, where GDI drops some.
        self.process = subprocess.Popen(
            ["wine", exe, "-platform", "windows:fontengine=freetype"], stdout=self.log,
            stderr=self.log, stdin=subprocess.DEVNULL, env={**os.environ, **(env or {})})
        self.harness = harness
        self._window = None

    def window(self):
        """The program's main window: of its layout's size where that is known."""
        if self._window is None:
            def find():
                for wid in windows_titled(self.title):
                    size = geometry(wid)[2:]
                    if size == CLIENT_SIZES[self.name]:
                        return wid
                return None
            self._window = wait_for(find, f"the window of {self.name}")
        return self._window

    def click(self, control):
        activate(self.window())
        x, y, _, _ = geometry(self.window())
        left, top, width, height = CONTROLS[self.name][control]
        xdotool("mousemove", x + left + width // 2, y + top + height // 2)
        xdotool("click", "1")

    def type_into(self, control, text):
        self.click(control)
        xdotool("key", "ctrl+a", "BackSpace")
        xdotool("type", "--delay", "80", "--", text)

    def enter(self, fields):
        for control, text in zip(FIELDS[self.name], fields):
            self.type_into(control, text)
        self.click("cmdRecordEntry")

    def answer(self, key, title):
        """Answers the message box titled TITLE (not the main window) with KEY."""
        main = self.window()
        def box():
            others = [w for w in windows_titled(title) if w != main]
            return others[0] if others else None
        wid = wait_for(box, f"a message box titled {title!r}")
        for attempt in range(3):  # a key can reach the box before it takes the focus
            activate(wid)
            xdotool("key", key)
            try:
                wait_for(lambda: wid not in windows_titled(title), "the box to close", 3)
                return
            except Failure:
                if attempt == 2:
                    raise

    def save(self):
        self.click("cmdSave")
        self.answer("Return", "Confirm Saving Request")

    def no_box(self):
        """True when the program shows no window but its main one."""
        return windows_titled(self.title) == [self.window()]

    def exit(self):
        self.click("cmdExit")
        try:
            status = self.process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise Failure(f"{self.name} did not end at Exit")
        equal(status, 0, f"{self.name}'s exit status")

    def screenshot(self, name):
        subprocess.run(["import", "-window", str(self.window()),
                        os.path.join(self.harness.out_dir, name + ".png")], timeout=30)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Harness:
    def __init__(self, programs, out_dir):
        self.programs = programs
        self.out_dir = out_dir
        self.count = 0
        self.running = []
        self.drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")

    def start(self, name, **kw):
        p = Program(self, name, **kw)
        self.running.append(p)
        return p

    def data(self, name):
        return os.path.join(self.drive_c, "klas318", name)

    def fresh(self):
        subprocess.run(["rm", "-rf", os.path.join(self.drive_c, "klas318")], check=True)

    def cleanup(self):
        for p in self.running:
            p.kill()
        self.running = []


def read(path):
    with open(path, "rb") as f:
        return f.read()


def wait_for_bytes(path, expected, what):
    def holds():
        return os.path.exists(path) and read(path) == expected
    try:
        wait_for(holds, what, 10)
    except Failure:
        equal(read(path) if os.path.exists(path) else None, expected, what)


def register_with_an_accented_name(h):
    h.fresh()
    p = h.start("Quorvel1")
    p.answer("Return", "Quorvel 1")  # there is no data file yet
    # One letter beyond the keyboard's map in a run: xdotool binds the same spare key for each,
    # and Wine has read a second one as the first.
    p.enter(["513", "Müller", "Ann", "70.5"])
    p.save()
    wait_for_bytes(h.data("k318_info.dat"), b'"513  M\xfcller  Ann  70.5  "\r\n', "register bytes")
    check(p.no_box(), "a message box after a save that went well")
    # The box answered with Return, Return on the button that is left with the focus presses
    # it again.
    activate(p.window())
    xdotool("key", "Return")
    p.answer("Escape", "Confirm Saving Request")
    p.screenshot("register-saved")
    p.exit()
    equal(sorted(os.listdir(os.path.join(h.drive_c, "klas318"))), ["k318_info.dat"],
          "the data folder after the save")


def marks_under_a_german_locale(h):
    german = {"LANG": "de_DE.UTF-8", "LC_ALL": "de_DE.UTF-8"}
    p = h.start("Quorvel2", env=german)
    p.answer("Return", "Quorvel 2")  # there is no marks file yet
    p.enter(["513", "84,5", "85,5", "90"])
    p.save()
    # Whole numbers: a half goes to the even neighbour.
    wait_for_bytes(h.data("k318_assg_info.dat"), b"513,84,86,90\r\n", "marks bytes")
    p.exit()


def register_total_under_a_german_locale(h):
    # The register's totals are written with the user's decimal separator, those read with
    # the other one too.
    german = {"LANG": "de_DE.UTF-8", "LC_ALL": "de_DE.UTF-8"}
    p = h.start("Quorvel1", env=german)
    p.enter(["514", "Kay", "Al", "1,5"])
    p.save()
    wait_for_bytes(h.data("k318_info.dat"),
                   b'"513  M\xfcller  Ann  70,5  "\r\n"514  Kay  Al  1,5  "\r\n',
                   "register bytes under a German locale")
    p.exit()


def list_grays(p):
    """The darkest and the lightest gray inside the viewer's list box, 0 black to 1 white."""
    x, y, _, _ = geometry(p.window())
    left, top, width, height = CONTROLS["Brisquel"]["lstClassInfo"]
    out = subprocess.run(["import", "-window", "root", "-crop",
                          f"{width - 8}x{height - 8}+{x + left + 4}+{y + top + 4}",
                          "-colorspace", "gray", "-format", "%[fx:minima] %[fx:maxima]", "info:"],
                         capture_output=True, text=True, timeout=30).stdout.split()
    return tuple(float(v) for v in out) if len(out) == 2 else (1.0, 0.0)


def list_has_text(p):
    """True when the viewer's list box shows dark pixels: lines in it."""
    return list_grays(p)[0] < 0.5


def viewer_displays_the_saved_register(h):
    p = h.start("Brisquel")
    p.window()
    # Painted: the list box's white is on the screen (before, the screen's black is).
    wait_for(lambda: list_grays(p)[1] > 0.9, "the viewer's list box painted")
    check(not list_has_text(p), "the viewer's list before Display")
    p.click("cmdDisplayClassInfo")
    wait_for(lambda: list_has_text(p), "the register's lines in the viewer's list")
    check(p.no_box(), "a message box at Display")
    p.screenshot("viewer-displayed")
    p.exit()


def run_windows_program(*command):
    return subprocess.run(["wine", *command], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=120).returncode


def installer_installs_updates_starts_and_uninstalls(h, installer):
    program_files = os.path.join(h.drive_c, "Program Files", "klas318")
    menu = os.path.join(h.drive_c, "ProgramData", "Microsoft", "Windows", "Start Menu",
                        "Programs", "klas318")
    records = read(h.data("k318_info.dat"))
    equal(run_windows_program(installer, "/S"), 0, "the installer's exit status")
    for name in ["Quorvel1.exe", "Quorvel2.exe", "Brisquel.exe", "Qt6Core.dll",
                 "platforms/qwindows.dll", "styles/qmodernwindowsstyle.dll", "licences/LGPL-3.txt",
                 "README.txt", "Uninstall.exe"]:
        check(os.path.exists(os.path.join(program_files, name)), f"installed {name}")
    equal(sorted(os.listdir(menu)), ["Brisquel.lnk", "Quorvel 1.lnk", "Quorvel 2.lnk"],
          "the Start menu's entries")

    # An update over an older version (a program of other bytes, a file the update does not
    # know) replaces every file of its own and leaves the rest and the records alone.
    shipped = read(os.path.join(h.programs, "Quorvel2.exe"))
    with open(os.path.join(program_files, "Quorvel2.exe"), "wb") as f:
        f.write(b"MZ an older version")
    with open(os.path.join(program_files, "notes.txt"), "wb") as f:
        f.write(b"the teacher's own")
    equal(run_windows_program(installer, "/S"), 0, "the update's exit status")
    equal(read(os.path.join(program_files, "Quorvel2.exe")), shipped, "Quorvel2.exe updated")
    equal(read(os.path.join(program_files, "notes.txt")), b"the teacher's own",
          "a file of the teacher's in the programs' folder after the update")
    equal(read(h.data("k318_info.dat")), records, "the records after the update")

    # With a program open, neither the update nor the removal goes ahead, and neither says it
    # did; a silent one stops with status 2.
    p = h.start("Quorvel1", folder=program_files)
    p.window()
    with open(os.path.join(program_files, "Quorvel2.exe"), "wb") as f:
        f.write(b"MZ an older version")
    equal(run_windows_program(installer, "/S"), 2, "the update's status with Quorvel 1 open")
    equal(read(os.path.join(program_files, "Quorvel2.exe")), b"MZ an older version",
          "Quorvel2.exe after an update refused")
    uninstaller = os.path.join(program_files, "Uninstall.exe")
    # In place (_?=, taken unquoted only: the short name has no space), so that its own
    # status is the one waited for.
    equal(run_windows_program(uninstaller, "/S", "_?=C:\\PROGRA~1\\klas318"), 2,
          "the uninstaller's status with Quorvel 1 open")
    check(os.path.exists(os.path.join(program_files, "Qt6Core.dll")) and os.path.exists(menu),
          "the programs and their menu entries after an uninstall refused")
    p.exit()

    equal(run_windows_program(installer, "/S"), 0, "the update's status once Quorvel 1 closed")
    p = h.start("Brisquel", folder=program_files)
    p.click("cmdDisplayClassInfo")
    wait_for(lambda: list_has_text(p), "the installed viewer's list")
    p.exit()
    run_windows_program(uninstaller, "/S")
    # The uninstaller runs on from a copy of itself: its work is done when its files are gone.
    # It removes Uninstall.exe last.
    wait_for(lambda: not os.path.exists(uninstaller), "the uninstaller to remove the programs",
             60)
    equal(sorted(os.listdir(program_files)), ["notes.txt"],
          "the programs' folder after uninstalling: the teacher's file only")
    check(not os.path.exists(menu), "the Start menu's entries after uninstalling")
    equal(read(h.data("k318_info.dat")), records, "the records after uninstalling")


def window_texts(client, title):
    """The texts of the controls of every window whose title starts with TITLE (an installer
    titles some pages with more after it), as a reader gets them."""
    result = subprocess.run(["wine", client, title, "texts"], capture_output=True, timeout=60)
    return result.stdout.decode("utf-8", "replace")


def installer_pages_read_and_answered_by_keyboard(h, installer, client):
    """The installer and the uninstaller as a teacher meets them: each page read, answered by
    keyboard (the buttons' letters, Escape)."""
    program_files = os.path.join(h.drive_c, "Program Files", "klas318")
    records = read(h.data("k318_info.dat"))
    version = os.path.basename(installer).split("-")[1]
    setup = f"klas318 {version} Setup"
    subprocess.Popen(["wine", installer], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)

    def page(title, *pieces):
        last = [""]
        def shown():
            last[0] = window_texts(client, title)
            return last[0] if all(p in last[0] for p in pieces) else None
        try:
            texts = wait_for(shown, f"a page of {title!r} saying {pieces!r}")
        except Failure as e:
            raise Failure(f"{e}; it says {last[0]!r}")
        found = xdotool("search", "--onlyvisible", "--name", f"^{title}").split()
        check(bool(found), f"a window titled {title!r}")
        # The uninstaller runs on from a copy of itself, and two windows are titled so for a
        # moment: the keys go to the one the window manager made active.
        active = xdotool("getactivewindow")
        activate(active if active in found else found[0])
        return texts

    kept = "The class records are kept in C:\\klas318, not with the programs"
    page(setup, "Welcome", kept, "Close the three programs")
    xdotool("key", "alt+n")  # Next
    page(setup, "C:\\Program Files\\klas318")
    xdotool("key", "alt+i")  # Install
    page(setup, kept, "Start Quorvel 1, the register editor")
    xdotool("key", "alt+f")  # Finish, with the register editor started
    editor = wait_for(lambda: (windows_titled("Quorvel 1") or [None])[0],
                      "Quorvel 1 started by the Finish page")
    check(os.path.exists(os.path.join(program_files, "Quorvel1.exe")), "installed Quorvel1.exe")

    viewer = h.start("Brisquel", folder=program_files)
    viewer.window()
    uninstall = f"klas318 {version} Uninstall"
    subprocess.Popen(["wine", os.path.join(program_files, "Uninstall.exe")],
                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
    page(uninstall, kept)
    xdotool("key", "alt+u")  # Uninstall, with Quorvel 1 and Brisquel open
    page(uninstall, "Open now: Quorvel 1, Brisquel.", "Retry")
    xdotool("key", "Escape")  # Cancel
    wait_for(lambda: not xdotool("search", "--onlyvisible", "--name", f"^{uninstall}"),
             "the uninstaller to stop at Cancel")
    check(os.path.exists(os.path.join(program_files, "Qt6Core.dll")),
          "the programs after an uninstall cancelled")
    viewer.exit()
    activate(editor)
    xdotool("key", "alt+F4")
    wait_for(lambda: not windows_titled("Quorvel 1"), "Quorvel 1 to close")
    run_windows_program(os.path.join(program_files, "Uninstall.exe"), "/S")
    wait_for(lambda: not os.path.exists(os.path.join(program_files, "Uninstall.exe")),
             "the silent uninstaller to remove the programs", 60)
    equal(read(h.data("k318_info.dat")), records, "the records after all of it")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--programs", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--installer")
    parser.add_argument("--client", help="uia_client.exe, which reads the installer's pages")
    parser.add_argument("--places", required=True,
                        help="where the controls are, as control_places.exe wrote it")
    args = parser.parse_args()
    read_places(args.places)
    os.makedirs(args.out_dir, exist_ok=True)
    h = Harness(args.programs, args.out_dir)
    scenarios = [register_with_an_accented_name, marks_under_a_german_locale,
                 register_total_under_a_german_locale, viewer_displays_the_saved_register]
    if args.installer:
        scenarios.append(functools.partial(installer_installs_updates_starts_and_uninstalls,
                                           installer=args.installer))
    if args.installer and args.client:
        scenarios.append(functools.partial(installer_pages_read_and_answered_by_keyboard,
                                           installer=args.installer, client=args.client))
    failed = 0
    for scenario in scenarios:
        name = getattr(scenario, "__name__", None) or scenario.func.__name__
        try:
            scenario(h)
            print(f"PASS {name}", flush=True)
        except Failure as e:
            failed += 1
            print(f"FAIL {name}: {e}", flush=True)
            subprocess.run(["import", "-window", "root",
                            os.path.join(args.out_dir, f"failed-{name}.png")], timeout=30)
        finally:
            h.cleanup()
    print(f"{len(scenarios) - failed} of {len(scenarios)} scenarios passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
