#!/usr/bin/env python3
"""The Windows programs read as a Windows screen reader reads them, through UI Automation, and
driven by keyboard alone: each window's controls with their control types, automation ids and
names, the focus after each key, the tree of each message box, and the bytes on disk.

    run_wine_uia.py --programs DIR --client UIA_CLIENT.EXE --out-dir DIR

Needs a Wine whose UI Automation answers a client from another process (Wine 10 does; Wine 8
hangs), DISPLAY with a window manager, WINEPREFIX, and Wine started before.
"""
import argparse
import os
import subprocess
import sys
import time

import run_wine_e2e as wine_e2e
from driving import Failure, check, equal, wait_for, xdotool

BUTTON, COMBO, EDIT, LIST, TEXT, GROUP, WINDOW = 50000, 50003, 50004, 50008, 50020, 50026, 50032

# Each editor's window as a reader finds it, in the tree's order. Qt 6.8 gives each control the
# chain of object names as its automation id (the combo box's own edit box, which has none, by
# its class) and a list view its accessible name.
def editor_tree(form, fields):
    first, second, third = fields
    app = f"QApplication.{form}"
    return [
        (COMBO, f"{app}.cmbID", "List of IDs in Class"),
        (EDIT, f"{app}.cmbID.QLineEdit", "List of IDs in Class"),
        (EDIT, f"{app}.{first[0]}", first[1]), (LIST, "Class Info", "Class Info"),
        (BUTTON, f"{app}.cmdShowClassInfo", "Show Class Info & Update Combo Box"),
        (TEXT, f"{app}.{first[2]}", first[1]),
        (EDIT, f"{app}.{second[0]}", second[1]), (TEXT, f"{app}.{second[2]}", second[1]),
        (BUTTON, f"{app}.cmdExit", "Exit"), (BUTTON, f"{app}.cmdRecordEntry", "Record Entry"),
        (EDIT, f"{app}.{third[0]}", third[1]), (TEXT, f"{app}.{third[2]}", third[1]),
        (TEXT, f"{app}.lblClassID", "List of IDs in Class"),
        (BUTTON, f"{app}.cmdSave", "Save Updates"),
    ]


def control_name(aid):
    """The object name of the control of automation id AID: the last of its chain, the combo
    box's for its edit box, and the list's for the list's accessible name."""
    if aid == "Class Info":
        return "lstClassInfo"
    parts = aid.split(".")
    if len(parts) > 1 and parts[-1] == "QLineEdit":
        return parts[-2]
    return parts[-1]


TREES = {
    "Quorvel1": editor_tree("frmQuorvel1", [("txtFN", "Family Name:", "lstFN"),
                                            ("txtGN", "Given Name:", "lblGN"),
                                            ("txtMarks", "Total Marks:", "lblMarks")]),
    "Quorvel2": editor_tree("frmQuorvel2", [("txtAsg1", "Assignment  # 1:", "lstAsg1"),
                                            ("txtAsg2", "Assignment  # 2:", "lblAsg2"),
                                            ("txtAsg3", "Assignment  # 3:", "lblAsg3")]),
}
# Where Tab takes the focus from the ID box on, round to it again.
TAB_ORDERS = {
    "Quorvel1": ["txtFN", "lstClassInfo", "cmdShowClassInfo", "txtGN", "cmdExit",
                 "cmdRecordEntry", "txtMarks", "cmdSave", "cmbID"],
}
NO_DATA_FILE = ("There is no data file yet. It will be created as C:\\klas318\\{} when you "
                "first save your updates.")


class Reader:
    """The UI Automation client, run under Wine like the programs."""

    def __init__(self, client, out_dir):
        self.client = client
        self.log = open(os.path.join(out_dir, "uia.log"), "w", encoding="utf-8")
        self.crashes = 0
        self.last_error = ""

    def ask(self, title, command):
        # Wine's client side can crash when a window goes away while it is read (a message
        # box closing): such a reading is taken again, and counted.
        for _ in range(3):
            started = time.monotonic()
            result = subprocess.run(["wine", self.client, title, command], capture_output=True,
                                    timeout=60)
            out = result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
            self.log.write(f"$ uia_client {title!r} {command}: {result.returncode} "
                           f"({time.monotonic() - started:.1f} s)\n{out}"
                           f"{result.stderr.decode('utf-8', 'replace')}\n")
            self.log.flush()
            self.last_error = result.stderr.decode("utf-8", "replace")
            if result.returncode in (0, 1):
                return result.returncode, out
            self.crashes += 1
        return result.returncode, out

    def windows(self, title):
        """Each window titled TITLE: its elements as (control type, automation id, name)."""
        status, out = self.ask(title, "tree")
        if status == 1 and "no visible window" in out + self.last_error:
            return []
        equal(status, 0, f"the client's status reading {title!r}")
        found = []
        for line in out.splitlines():
            cells = line.split("\t")
            if cells[0] == "window":
                found.append([])
            elif found and len(cells) == 3:
                found[-1].append((int(cells[0]), cells[1], cells[2]))
        return found

    def message_box(self, title):
        """The label and the buttons of the message box titled TITLE."""
        def box():
            for elements in self.windows(title):
                labels = [name for kind, aid, name in elements
                          if control_name(aid) == "qt_msgbox_label"]
                if labels:
                    return labels[0], [name for kind, _, name in elements if kind == BUTTON]
            return None
        return wait_for(box, f"a message box titled {title!r} read through UI Automation")

    def focus(self, title):
        """The control with the keyboard focus, by its object name (control_name): the
        innermost element that has the focus."""
        status, out = self.ask(title, "focus")
        equal(status, 0, f"the client's status asking for the focus in {title!r}")
        focused = [line.split("\t") for line in out.splitlines() if line.count("\t") == 2]
        if not focused:
            return None
        return control_name(focused[-1][1])

    def wait_focus(self, title, expected, what):
        """Waits until the focus in TITLE is on EXPECTED, as focus() names it: the keys sent
        before are taken in their order, but in the program's own time."""
        seen = [None]
        def there():
            seen[0] = self.focus(title)
            return seen[0] == expected
        try:
            wait_for(there, what)
        except Failure:
            equal(seen[0], expected, what)


class FocusEvents:
    """The focus changes that UI Automation tells a client, as a screen reader hears them,
    from start() to stop(): (control type, automation id, name) each."""

    def __init__(self, client, out_dir):
        self.client = client
        self.file = os.path.join(os.path.abspath(out_dir), "focus-events.txt")
        self.process = None

    def start(self):
        for name in (self.file, self.file + ".stop"):
            if os.path.exists(name):
                os.remove(name)
        self.log = open(self.file + ".log", "w")
        self.process = subprocess.Popen(["wine", self.client, "-", "focus-events",
                                         "Z:" + self.file], stdout=self.log, stderr=self.log)
        wait_for(lambda: os.path.exists(self.file) and
                 open(self.file, encoding="utf-8").read().startswith("listening\n"),
                 "the client listening to focus changes")

    def seen(self):
        with open(self.file, encoding="utf-8", errors="replace") as f:
            lines = f.read().replace("\r\n", "\n").splitlines()[1:]
        return [tuple(line.split("\t")) for line in lines if line.count("\t") == 2]

    def stop(self):
        open(self.file + ".stop", "w").close()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise Failure("the focus-event client did not end")
        finally:
            self.log.close()
        return [(int(kind), aid, name) for kind, aid, name in self.seen()]


def key(name):
    xdotool("key", name)


def type_text(text):
    xdotool("type", "--delay", "80", "--", text)


def wait_active(wid, what):
    """Waits until the window manager has given WID the keys, as it does by itself."""
    wait_for(lambda: xdotool("getactivewindow") == str(wid), what)


def answer(p, reader, title, key_name):
    """Answers the message box titled TITLE over P's window with a key, as a user does: no
    click first, once the box has the keys; and waits until the window has them again."""
    main = p.window()
    def box():
        return next((w for w in wine_e2e.windows_titled(title) if w != main), None)
    def gone():
        return not any(any(control_name(aid) == "qt_msgbox_label" for _, aid, _ in elements)
                       for elements in reader.windows(title))
    wait_active(wait_for(box, f"a message box titled {title!r}"),
                f"the message box titled {title!r} to take the keys")
    key(key_name)
    wait_for(gone, f"the message box titled {title!r} to close after {key_name}")
    wait_active(main, f"{p.name}'s window to take the keys again after the box")


def first_day_by_keyboard(h, reader):
    """The register editor from nothing to a saved record, by keyboard alone, read through UI
    Automation at each step."""
    h.fresh()
    p = h.start("Quorvel1")
    p.window()
    label, buttons = reader.message_box("Quorvel 1")
    equal(label, NO_DATA_FILE.format("k318_info.dat"), "the first start's message")
    equal(buttons, ["OK"], "the first start's buttons")
    answer(p, reader, "Quorvel 1", "Return")

    trees = reader.windows("Quorvel 1")
    equal(len(trees), 1, "windows titled Quorvel 1 after the message")
    equal(trees[0], TREES["Quorvel1"], "the register editor read through UI Automation")
    reader.wait_focus("Quorvel 1", "cmbID", "the focus at start")
    events = FocusEvents(reader.client, h.out_dir)
    events.start()
    for expected in TAB_ORDERS["Quorvel1"]:
        key("Tab")
        reader.wait_focus("Quorvel 1", expected, "the focus after Tab")
    # What a screen reader hears at each Tab: the control, by a name.
    heard = events.stop()
    check(all(name for _, _, name in heard), f"a focus change without a name: {heard}")
    reached = [control_name(aid) for _, aid, _ in heard]
    reached = [c for i, c in enumerate(reached) if i == 0 or reached[i - 1] != c]
    equal(reached, TAB_ORDERS["Quorvel1"], "the controls whose focus changes were told at Tab")

    # A record typed in, its mark refused and mended where the focus is put back.
    type_text("513")
    key("Tab")
    type_text("Müller")
    for _ in range(3):
        key("Tab")
    type_text("Ann")
    for _ in range(3):
        key("Tab")
    reader.wait_focus("Quorvel 1", "txtMarks", "the focus in the marks box")
    type_text("abc")
    key("shift+Tab")
    key("Return")
    label, buttons = reader.message_box("Quorvel 1")
    check("must be a number, such as 85.5 or 85,5" in label, f"the refusal's words: {label!r}")
    events.start()
    answer(p, reader, "Quorvel 1", "Return")
    reader.wait_focus("Quorvel 1", "txtMarks", "the focus after the refusal's OK")
    # Straight from the box's OK to the box at fault: no other control of the window between.
    heard = events.stop()
    controls = [control_name(aid) for kind, aid, _ in heard if kind != WINDOW]
    check(controls and controls[-1] == "txtMarks" and "cmdRecordEntry" not in controls,
          f"the focus changes told after the refusal's OK: {heard}")
    type_text("70.5")  # the refused text is selected: typing replaces it
    key("shift+Tab")
    key("Return")
    # No box: the reading takes seconds under Wine, by when one that the entry brought up
    # shows; one later still would take the Tabs below, and the focus read after them would
    # be on its button, not on Save Updates.
    trees = reader.windows("Quorvel 1")
    equal(len(trees), 1, "windows after a record entered")
    # The sentence a screen reader was told is no element of the window.
    equal(trees[0], TREES["Quorvel1"], "the register editor's tree after a record entered")

    # Saved with Return, then Return on the same button again asks again.
    key("Tab")
    key("Tab")
    reader.wait_focus("Quorvel 1", "cmdSave", "the focus on Save Updates")
    key("Return")
    label, buttons = reader.message_box("Confirm Saving Request")
    equal(label, "Are you sure you want to save your updates?", "the question before saving")
    equal(buttons, ["Yes", "No"], "the question's buttons")
    answer(p, reader, "Confirm Saving Request", "Return")
    wine_e2e.wait_for_bytes(h.data("k318_info.dat"), b'"513  M\xfcller  Ann  70.5  "\r\n',
                            "register bytes")
    reader.wait_focus("Quorvel 1", "cmdSave", "the focus after saving")
    key("Return")
    reader.message_box("Confirm Saving Request")
    answer(p, reader, "Confirm Saving Request", "Escape")

    for _ in range(3):
        key("shift+Tab")
    reader.wait_focus("Quorvel 1", "cmdExit", "the focus on Exit")
    xdotool("key", "Return")
    try:
        status = p.process.wait(timeout=wine_e2e.WAIT)
    except subprocess.TimeoutExpired:
        raise Failure("Quorvel1 did not end at Return on Exit")
    equal(status, 0, "Quorvel1's exit status")


def marks_editor_refuses_a_fraction_where_it_is(h, reader):
    p = h.start("Quorvel2")
    p.window()
    label, _ = reader.message_box("Quorvel 2")
    equal(label, NO_DATA_FILE.format("k318_assg_info.dat"), "the marks editor's first message")
    answer(p, reader, "Quorvel 2", "Return")
    trees = reader.windows("Quorvel 2")
    equal(trees, [TREES["Quorvel2"]], "the marks editor read through UI Automation")
    type_text("513")
    key("Tab")
    type_text("x")
    for _ in range(5):  # from the first mark's box to Record Entry
        key("Tab")
    reader.wait_focus("Quorvel 2", "cmdRecordEntry", "the focus on Record Entry")
    key("Return")
    label, _ = reader.message_box("Quorvel 2")
    check("must be a whole number, such as 85" in label, f"the refusal's words: {label!r}")
    answer(p, reader, "Quorvel 2", "Return")
    reader.wait_focus("Quorvel 2", "txtAsg1", "the focus after the refusal's OK")
    p.exit()


def viewer_names_its_list(h, reader):
    os.makedirs(os.path.dirname(h.data("k318_info.dat")), exist_ok=True)
    with open(h.data("k318_info.dat"), "wb") as f:
        f.write(b'"513  Kay  Al  1.5  "\r\n')
    p = h.start("Brisquel")
    p.window()
    trees = wait_for(lambda: [t for t in reader.windows("Brisquel")
                              if any(aid.endswith("cmbIDList") for _, aid, _ in t)],
                     "the viewer's window read through UI Automation")
    controls = {}
    for kind, aid, name in trees[0]:  # a combo box before its own edit box
        controls.setdefault(control_name(aid), (kind, name))
    equal(controls.get("cmbIDList"), (COMBO, "ID List"), "the viewer's ID box")
    equal(controls.get("cmdExit"), (BUTTON, "Exit"), "the viewer's Exit")
    equal(controls.get("lstClassInfo"), (LIST, "Class Info"), "the viewer's list")
    check("cmdDisplayClassInfo" in controls and "lblFileName" in controls,
          f"the viewer's Display and path: {sorted(controls)}")
    check(all(name for _, _, name in trees[0]), f"an element without a name: {trees[0]}")
    # Display by keyboard: the line is listed, and the sentence told is no element.
    reader.wait_focus("Brisquel", "cmbIDList", "the viewer's focus at start")
    key("Tab")
    reader.wait_focus("Brisquel", "cmdDisplayClassInfo", "the focus on Display Class Info")
    key("Return")
    def listed():
        found = [t for t in reader.windows("Brisquel")
                 if any("513  Kay  Al" in name for _, _, name in t)]
        return found[0] if found else None
    tree = wait_for(listed, "the register's line listed, read through UI Automation")
    check(not any("shown." in name for _, _, name in tree),
          f"the sentence told after Display is an element of the window: {tree}")
    p.exit()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--programs", required=True)
    parser.add_argument("--client", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--places", required=True,
                        help="where the controls are, as control_places.exe wrote it")
    args = parser.parse_args()
    wine_e2e.read_places(args.places)
    os.makedirs(args.out_dir, exist_ok=True)
    h = wine_e2e.Harness(args.programs, args.out_dir)
    reader = Reader(args.client, args.out_dir)
    scenarios = [first_day_by_keyboard, marks_editor_refuses_a_fraction_where_it_is,
                 viewer_names_its_list]
    failed = 0
    for scenario in scenarios:
        started = time.monotonic()
        try:
            scenario(h, reader)
            print(f"PASS {scenario.__name__} ({time.monotonic() - started:.0f} s)", flush=True)
        except Failure as e:
            failed += 1
            print(f"FAIL {scenario.__name__}: {e}", flush=True)
        finally:
            h.cleanup()
    print(f"{len(scenarios) - failed} of {len(scenarios)} scenarios passed; the client was run "
          f"again after {reader.crashes} crashes of Wine's UI Automation")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
