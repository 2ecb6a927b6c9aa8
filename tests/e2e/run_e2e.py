#!/usr/bin/python3
"""End-to-end scenarios: the built programs in a real X server, driven with xdotool (mouse and
keyboard) and read through the accessibility bus as a screen reader reads them, and in one
scenario through what the Orca screen reader says. Run inside an X server and a D-Bus session
(see CMakeLists.txt); prints one line per scenario and 'N passed, N failed'."""

import argparse
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import tty
import unicodedata

import pyatspi

from driving import WAIT, Failure, check, equal, wait_for, xdotool

# The buttons by their captions, which is how a screen reader and this harness find them; where
# each control stands is read from the running window.
BUTTONS = {"cmdShowClassInfo": "Show Class Info & Update Combo Box",
           "cmdRecordEntry": "Record Entry", "cmdSave": "Save Updates", "cmdExit": "Exit",
           "cmdDisplayClassInfo": "Display Class Info"}
CAPTIONS = {"Quorvel1": "Quorvel 1", "Quorvel2": "Quorvel 2", "Brisquel": "Brisquel"}
ENTRY_NAMES = {  # what a screen reader announces for each entry field, in column order
    "Quorvel1": ["List of IDs in Class", "Family Name:", "Given Name:", "Total Marks:"],
    "Quorvel2": ["List of IDs in Class", "Assignment  # 1:", "Assignment  # 2:",
                 "Assignment  # 3:"],
}
FIELDS = {"Quorvel1": ["cmbID", "txtFN", "txtGN", "txtMarks"],
          "Quorvel2": ["cmbID", "txtAsg1", "txtAsg2", "txtAsg3"]}


WINDOW_SIZES = {"Quorvel1": (544, 495), "Quorvel2": (544, 495), "Brisquel": (491, 314)}


def window_size(wid):
    shell = dict(line.split("=", 1) for line in
                 xdotool("getwindowgeometry", "--shell", wid).splitlines() if "=" in line)
    return int(shell.get("WIDTH", 0)), int(shell.get("HEIGHT", 0))


# --- the accessibility tree -------------------------------------------------------------

def walk(node, depth=0):
    yield node
    if depth > 12:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


# Roles by their kind: releases name them differently ("push button" in AT-SPI 2.46,
# "button" in 2.56), and these are the names the checks use.
ROLE_NAMES = {
    pyatspi.ROLE_PUSH_BUTTON: "push button", pyatspi.ROLE_COMBO_BOX: "combo box",
    pyatspi.ROLE_LIST: "list", pyatspi.ROLE_LIST_ITEM: "list item", pyatspi.ROLE_TEXT: "text",
    pyatspi.ROLE_ENTRY: "text", pyatspi.ROLE_LABEL: "label", pyatspi.ROLE_ALERT: "alert",
    pyatspi.ROLE_DIALOG: "dialog", pyatspi.ROLE_FRAME: "frame",
}
# What Orca says of a push button: "push button" (Orca 43) or "button" (Orca 48).
BUTTON_SAID = "button"


def role(node):
    return ROLE_NAMES.get(node.getRole(), node.getRoleName())


def in_combo_box(node):
    """True when NODE is a combo box's own part (its list sits one level deeper in newer Qt)."""
    parent = node.parent
    while parent is not None:
        if role(parent) == "combo box":
            return True
        parent = parent.parent
    return False


def text_of(node):
    try:
        t = node.queryText()
        return t.getText(0, t.characterCount)
    except NotImplementedError:
        return node.name


class Program:
    """One running program in its own HOME."""

    def __init__(self, harness, name, home, env=None):
        self.harness, self.name, self.home = harness, name, home
        env = {**os.environ, "HOME": home, "QT_QPA_PLATFORM": "xcb",
               "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "LANG": "C.UTF-8", "LC_ALL": "",
               **(env or {})}
        env.pop("QT_ACCESSIBILITY", None)
        # What it says on standard error goes to a file: a pipe that nobody reads fills up
        # and stops the program in its next write (Qt 6.8 writes warnings there).
        self.errors = open(os.path.join(harness.out_dir, f"{name}.stderr.log"), "ab")
        self.process = subprocess.Popen([os.path.join(harness.bin_dir, name)], env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.errors)
        self.caption = CAPTIONS[name]
        self._window = None

    # The X window of the main window, found by its caption and its size (a message box may
    # carry the same caption).
    def window(self):
        if self._window is None:
            size = WINDOW_SIZES[self.name]
            def find():
                for wid in self.windows_titled(self.caption):
                    if window_size(wid) == size:
                        return wid
                return None
            self._window = wait_for(find, f"the window '{self.caption}'")
        return self._window

    def windows_titled(self, title):
        return xdotool("search", "--onlyvisible", "--pid", self.process.pid,
                       "--name", f"^{title}$").split()

    def app(self):
        def find():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                if a is not None and a.name == self.name:
                    try:
                        if a.get_process_id() == self.process.pid:
                            return a
                    except Exception:
                        return a
            return None
        return wait_for(find, f"{self.name} on the accessibility bus")

    def frame(self):
        def find():
            for node in walk(self.app()):
                if role(node) in ("frame", "filler", "window") and node.name == self.caption:
                    return node
            return None
        return wait_for(find, f"the accessible window '{self.caption}'")

    def accessible(self, role_name, name):
        for node in walk(self.frame()):
            if role(node) == role_name and node.name == name:
                return node
        raise Failure(f"no {role_name} named {name!r} in {self.caption}")

    def list_lines(self):
        lists = [n for n in walk(self.frame()) if role(n) == "list" and not in_combo_box(n)]
        check(len(lists) == 1, f"one list box expected, found {len(lists)}")
        equal(lists[0].name, "Class Info", "the list box's accessible name")
        return [c.name for c in walk(lists[0]) if role(c) == "list item"]

    def id_items(self):
        return [c.name for c in walk(self.combo()) if role(c) == "list item"]

    def combo(self):
        combos = [n for n in walk(self.frame()) if role(n) == "combo box"]
        check(len(combos) == 1, f"one combo box expected, found {len(combos)}")
        return combos[0]

    def field(self, column):
        """The entry field of COLUMN, found as a screen reader finds it: by its label."""
        expected = ENTRY_NAMES[self.name][column]
        def labels(node):
            return [r.getTarget(0).name for r in node.getRelationSet()
                    if r.getRelationType() == pyatspi.RELATION_LABELLED_BY]
        if column == 0:
            node = self.combo()
            equal(labels(node), [expected], "the ID list's label")
            return node
        # A box has its label and no name of its own: a review of the window reads the label
        # once.
        boxes = [n for n in walk(self.frame()) if role(n) == "text" and labels(n) == [expected]]
        check(len(boxes) == 1, f"one box labelled {expected!r}, found {len(boxes)}")
        equal(boxes[0].name, "", f"the name of the box labelled {expected!r}")
        return boxes[0]

    def field_texts(self):
        return [self.control_text(control) for control in FIELDS[self.name]]

    def alert(self):
        """The message box on screen: its title and text."""
        def find():
            for node in walk(self.app()):
                if role(node) in ("alert", "dialog"):
                    texts = [text_of(c) for c in walk(node) if role(c) == "label" and c.name]
                    return node.name, "\n".join(texts)
            return None
        return wait_for(find, f"a message box of {self.name}")

    # --- driving it as a user ------------------------------------------------------------

    def focus(self):
        xdotool("windowfocus", "--sync", self.window())

    def locate(self, control):
        """The accessible of CONTROL, found as a screen reader finds it."""
        if control in BUTTONS:
            return self.accessible("push button", BUTTONS[control])
        if control in FIELDS.get(self.name, []):
            return self.field(FIELDS[self.name].index(control))
        if control == "cmbIDList":
            return self.combo()
        raise Failure(f"no way to find {control}")

    def click(self, control):
        """Clicks the middle of CONTROL where the running window shows it."""
        extents = self.locate(control).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        check(extents.width > 0 and extents.height > 0, f"{control} is on screen")
        self.focus()
        xdotool("mousemove", extents.x + extents.width // 2, extents.y + extents.height // 2)
        xdotool("click", "1")
        time.sleep(0.15)

    def control_text(self, control):
        node = self.locate(control)
        if role(node) == "combo box":
            # Its edit's text: the combo box's own, or (the toolkit's own combo box) its edit's.
            edits = [c for c in walk(node) if role(c) == "text"]
            return text_of(edits[0]) if edits else text_of(node)
        return text_of(node)

    def type_into(self, control, text):
        """Types TEXT into CONTROL as a user would. xdotool types a letter that the keyboard
        map lacks (an accented one) by binding a spare key for a moment, and the window can
        read that key before the binding reaches it, losing the letter: what the field then
        holds is checked, and the typing done again if a letter was lost."""
        for attempt in range(3):
            self.click(control)
            xdotool("key", "ctrl+a", "BackSpace")
            if text:
                xdotool("type", "--delay", "30", "--", text)
            time.sleep(0.1)
            try:
                wait_for(lambda: self.control_text(control) == text, f"{control} to hold {text!r}", 2)
                return
            except Failure:
                if attempt == 2:
                    raise

    def key(self, *keys):
        xdotool("key", "--delay", "60", *keys)
        time.sleep(0.15)

    def answer(self, key, title=None, text=None):
        """Answers the message box on screen with KEY, after checking its TITLE and TEXT where
        given; returns its title and text."""
        box_title, box_text = self.alert()
        if title is not None:
            equal(box_title, title, "message box title")
        if text is not None:
            equal(box_text, text, "message box text")
        def box_window():
            others = [i for i in self.windows_titled(box_title) if i != self._window]
            return others[0] if others else None
        box = wait_for(box_window, "the message box's window")
        for attempt in range(3):  # a key can reach the box before it takes the focus
            xdotool("windowfocus", "--sync", box)
            self.key(key)
            try:
                wait_for(lambda: box not in self.windows_titled(box_title), "the box to close", 3)
                break
            except Failure:
                if attempt == 2:
                    raise
        return box_title, box_text

    def enter(self, fields):
        for control, text in zip(FIELDS[self.name], fields):
            self.type_into(control, text)
        self.click("cmdRecordEntry")

    def save(self, key="Return"):
        """Saves, answering the question with KEY; after a Yes, returns once the save has
        ended: when the window tells a screen reader that it saved, or a message box says
        something else."""
        self.click("cmdSave")
        self.answer(key, "Confirm Saving Request", "Are you sure you want to save your updates?")
        if key != "Return":
            return
        def ended():
            for node in walk(self.app()):
                if role(node) == "notification" and " saved to " in (node.name or ""):
                    return True
                if role(node) in ("alert", "dialog"):
                    return True
            return False
        wait_for(ended, "the save to end")

    def exit(self):
        """Presses Exit: the program must end at once, with status 0."""
        self.click("cmdExit")
        equal(self.exit_status(), 0, "exit status")

    def exit_status(self):
        try:
            return self.process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise Failure(f"{self.name} did not end")

    def screenshot(self, path):
        subprocess.run(["import", "-window", self.window(), path], timeout=WAIT, check=True)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=WAIT)
        self.errors.close()


class Harness:
    def __init__(self, bin_dir, out_dir):
        self.bin_dir, self.out_dir = bin_dir, out_dir
        self.running = []

    def start(self, name, home, env=None):
        p = Program(self, name, home, env)
        self.running.append(p)
        p.window()
        p.frame()
        return p

    def german(self):
        """The environment of a German desktop: its locale is built here from the system's
        definitions (no machine of the tests need have it installed)."""
        folder = os.path.join(self.out_dir, "locale")
        if not os.path.isdir(os.path.join(folder, "de_DE.UTF-8")):
            os.makedirs(folder, exist_ok=True)
            built = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8",
                                    os.path.join(folder, "de_DE.UTF-8")],
                                   capture_output=True, text=True, timeout=120)
            if built.returncode not in (0, 1):  # 1: built, with warnings
                raise Failure(f"localedef could not build de_DE.UTF-8: {built.stderr}")
        return {"LOCPATH": folder, "LANG": "de_DE.UTF-8", "LC_ALL": "de_DE.UTF-8"}

    def cleanup(self):
        for p in self.running:
            p.kill()
        self.running.clear()


def register_path(home):
    return os.path.join(home, "klas318", "k318_info.dat")


def marks_path(home):
    return os.path.join(home, "klas318", "k318_assg_info.dat")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


# --- scenarios ---------------------------------------------------------------------------

def first_use_register(h, home):
    check(not os.path.exists(os.path.join(home, "klas318")), "no data folder at first")
    p = h.start("Quorvel1", home)
    p.answer("Return", "Quorvel 1", "There is no data file yet. It will be created as\n" +
             register_path(home) + "\nwhen you first save your updates.")
    for column in range(4):
        p.field(column)
    p.enter(["512", "Smith", "Ann", "85.50"])
    p.enter(["513", "Müller", "Zoë", "70"])
    equal(p.field_texts(), ["513", "Müller", "Zoë", "70"], "entry fields after Record Entry")
    p.save("Return")
    equal(read(register_path(home)),
          b'"512  Smith  Ann  85.5  "\r\n"513  M\xfcller  Zo\xeb  70  "\r\n', "register bytes")
    p.click("cmdShowClassInfo")
    equal(p.list_lines(), ["512  Smith  Ann  85.5", "513  Müller  Zoë  70"], "list box")
    equal(p.id_items(), ["512", "513"], "ID list")
    p.exit()


def first_use_marks(h, home):
    p = h.start("Quorvel2", home)
    p.answer("Return", "Quorvel 2", "There is no data file yet. It will be created as\n" +
             marks_path(home) + "\nwhen you first save your updates.")
    for column in range(4):
        p.field(column)
    p.enter(["512", "84.5", "85.5", "90"])
    p.click("cmdShowClassInfo")
    equal(p.list_lines(), ["512  84  86  90"], "list box after Show")
    p.enter(["513", "70", "-1", "100"])
    p.save("Return")
    equal(read(marks_path(home)), b"512,84,86,90\r\n513,70,-1,100\r\n", "marks bytes")
    equal(p.field_texts()[1:], ["", "", ""], "assignment boxes after the save")
    equal(p.id_items(), [], "ID list after the save")
    equal(p.list_lines(), ["512  84  86  90"], "list box keeps the last Show")
    p.exit()


def german_desktop(h, home):
    """A teacher whose desktop writes numbers the German way: the marks are kept with a
    comma, typed either way, and read back so."""
    write(register_path(home), b'"512  Smith  Ann  85,5  "\r\n')
    p = h.start("Quorvel1", home, h.german())
    p.enter(["513", "Kay", "Al", "70.25"])
    p.save("Return")
    equal(read(register_path(home)), b'"512  Smith  Ann  85,5  "\r\n"513  Kay  Al  70,25  "\r\n',
          "register bytes")
    p.click("cmdShowClassInfo")
    equal(p.list_lines(), ["512  Smith  Ann  85,5", "513  Kay  Al  70,25"], "list box")
    p.exit()


def no_and_exit_leave_the_file(h, home):
    old = b'"512  Smith  Ann  85  "\r\n'
    write(register_path(home), old)
    p = h.start("Quorvel1", home)
    p.enter(["600", "Kay", "Al", "1"])
    p.save("Escape")
    equal(read(register_path(home)), old, "register after No")
    p.exit()
    equal(read(register_path(home)), old, "register after Exit")
    equal(sorted(os.listdir(os.path.join(home, "klas318"))), ["k318_info.dat"], "folder")


def keyboard_only(h, home):
    write(register_path(home), b"")
    p = h.start("Quorvel1", home)
    p.focus()
    p.key(*"512")                     # focus starts on the ID
    p.key("Tab", *"Lee")              # family name
    p.key("Tab", "Tab", "Tab", *"Bo")  # past the list and Show to the given name
    p.key("Tab", "Tab", "Tab", *"77")  # past Exit and Record Entry to the marks
    p.key("shift+Tab", "space")       # back to Record Entry
    p.key("Tab", "Tab", "space")      # to Save Updates
    p.answer("Return", "Confirm Saving Request", "Are you sure you want to save your updates?")
    equal(read(register_path(home)), b'"512  Lee  Bo  77  "\r\n', "register bytes")
    p.exit()


def show_twice(h, home):
    write(register_path(home), b'"512  Smith  Ann  85  "\r\n514 Kay Al 60\r\n')
    p = h.start("Quorvel1", home)
    p.click("cmdShowClassInfo")
    p.click("cmdShowClassInfo")
    equal(p.list_lines(), ["512  Smith  Ann  85", "514  Kay  Al  60"], "list box")
    equal(p.id_items(), ["512", "514"], "ID list")
    p.exit()


def refused_entry_keeps_the_fields(h, home):
    write(marks_path(home), b"512,1,2,3\r\n")
    p = h.start("Quorvel2", home)
    p.enter(["513", "ten", "2", "3"])
    p.answer("Return", "Quorvel 2",
             "The record was not entered: The mark of assignment 1 must be a whole number, such "
             "as 85.")
    equal(p.field_texts(), ["513", "ten", "2", "3"], "entry fields after the refusal")
    p.save("Return")
    equal(read(marks_path(home)), b"512,1,2,3\r\n", "marks bytes")
    p.exit()


def viewer_without_register(h, home):
    p = Program(h, "Brisquel", home)
    h.running.append(p)
    title, text = p.alert()
    equal(text, "Input File does not exist. Program will termiante.", "message")
    equal(title, "Brisquel", "message title")
    box = wait_for(lambda: p.windows_titled("Brisquel")[:1], "the message box's window")[0]
    xdotool("windowfocus", "--sync", box)
    p.key("Return")
    equal(p.exit_status(), 1, "exit status")


def viewer_shows_the_saved_register(h, home):
    first_use_register(h, home)
    p = h.start("Brisquel", home)
    label = [n for n in walk(p.frame()) if role(n) == "label"][0]
    equal(label.name, "All information will be read from : " + register_path(home), "label")
    p.click("cmdDisplayClassInfo")
    equal(p.list_lines(), ['"512  Smith  Ann  85.5  "', '"513  Müller  Zoë  70  "'], "list box")
    equal(p.id_items(), ['"512', '"513'], "ID list")
    p.click("cmdDisplayClassInfo")
    p.answer("Return", "Information Message", "Class info already shown.")
    p.screenshot(os.path.join(h.out_dir, "brisquel-e2e.png"))
    p.exit()


def register_of_35_records(h, home):
    old = b"".join(b'"%d  F  G  1  "\r\n' % i for i in range(1, 36))
    write(register_path(home), old)
    p = h.start("Quorvel1", home)
    title, text = p.answer("Return", "Quorvel 1")
    check("35 records" in text, f"start-up message says why: {text!r}")
    p.click("cmdShowClassInfo")
    equal(len(p.list_lines()), 30, "records shown")
    p.save("Return")
    title, text = p.answer("Return", "Quorvel 1")
    check("not saved" in text, f"save refused: {text!r}")
    equal(read(register_path(home)), old, "register bytes")
    p.exit()


def keys_press_buttons_and_arrows_start_at_the_first_item(h, home):
    write(register_path(home), b'"512  Smith  Ann  85  "\r\n"513  Lee  Bo  7  "\r\n')
    p = h.start("Quorvel1", home)
    p.focus()
    p.key(*"abc")
    p.key("Tab", "Tab", "Tab", "Return")              # Return on Show
    equal(p.list_lines(), ["512  Smith  Ann  85", "513  Lee  Bo  7"], "list box after Return")
    equal(p.field_texts()[0], "abc", "typed ID kept by Show")
    p.key("shift+Tab", "shift+Tab", "shift+Tab", "Down")  # back to the ID list
    equal(p.field_texts()[0], "512", "the first Down gives the first ID")
    p.key("Tab", *"Lee", "Tab", "Down")               # the family name, into the list box
    selected = [c.name for c in walk(p.frame()) if role(c) == "list item"
                and not in_combo_box(c) and c.getState().contains(pyatspi.STATE_SELECTED)]
    equal(selected, ["512  Smith  Ann  85"], "the first Down selects the first line")
    p.key("Tab", "Tab", *"Kay", "Tab", "Tab", "Tab", *"1", "shift+Tab", "Return")
    p.key("KP_Enter")                                 # keypad Enter on Record Entry too
    p.key("Tab", "Tab", "Return")                     # Return on Save Updates
    p.answer("Return", "Confirm Saving Request", "Are you sure you want to save your updates?")
    equal(read(register_path(home)),
          b'"512  Smith  Ann  85  "\r\n"513  Lee  Bo  7  "\r\n'
          b'"512  Lee  Kay  1  "\r\n"512  Lee  Kay  1  "\r\n', "register bytes")
    p.focus()
    p.key("shift+Tab", "shift+Tab", "shift+Tab", "Return")  # Return on Exit
    equal(p.exit_status(), 0, "exit status")


def viewer_by_keyboard(h, home):
    write(register_path(home), b'"512  Smith  Ann  85  "\r\n')
    p = h.start("Brisquel", home)
    p.focus()
    p.key("Tab", "Return")                            # Return on Display Class Info
    equal(p.list_lines(), ['"512  Smith  Ann  85  "'], "list box after Return")
    p.key("shift+Tab", "Down")
    equal(p.control_text("cmbIDList"), '"512', "the first Down gives the first ID")
    p.key("Tab", "Tab")                               # to the path's label
    label = wait_for(lambda: [n for n in walk(p.frame()) if role(n) == "label"
                              and n.getState().contains(pyatspi.STATE_FOCUSED)],
                     "the focused path label")[0]
    equal(text_of(label), "All information will be read from : " + register_path(home),
          "the label's text as a screen reader reads it")
    p.key("Tab", "space")                             # Space on Exit
    equal(p.exit_status(), 0, "exit status")


class Orca:
    """The Orca screen reader on the tests' X server and accessibility bus, speaking to no
    device: what it would say is read from its debug log. Orca buffers a debug file, but not
    a terminal, so the log goes to a pseudo-terminal that this harness reads as it comes."""

    ENTRY = re.compile(r"^\d\d:\d\d:\d\d\.\d+ - ", re.M)

    def __init__(self, home, out_dir, name="orca"):
        self.log_path = os.path.join(out_dir, f"{name}-debug.log")
        self.text = ""
        self.lock = threading.Lock()
        env = dict(os.environ, HOME=os.path.join(home, "orca-home"))
        os.makedirs(env["HOME"], exist_ok=True)
        master, slave = pty.openpty()
        tty.setraw(slave)
        self.process = subprocess.Popen(
            [*own_process_namespace(),
             "orca", "-u", os.path.join(home, "orca-prefs"), "--debug-file", "/dev/stdout"],
            env=env, stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.DEVNULL)
        os.close(slave)
        self.reader = threading.Thread(target=self._read, args=(master,), daemon=True)
        self.reader.start()
        self.seen = 0
        try:
            self.wait_for("Screen reader on", timeout=30)
        except Failure:
            with self.lock:
                told = self.text[-300:]
            raise Failure(f"Orca did not start; it printed {told!r}")

    def _read(self, master):
        with open(self.log_path, "w", encoding="utf-8") as log:
            while True:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                piece = chunk.decode("utf-8", errors="replace").replace("\r", "")
                log.write(piece)
                with self.lock:
                    self.text += piece
        os.close(master)

    def spoken(self):
        """Everything Orca has said so far, an utterance an item."""
        with self.lock:
            text = self.text
        out = []
        for entry in self.ENTRY.split(text):
            if entry.startswith("SPEECH OUTPUT: '"):
                body = entry[len("SPEECH OUTPUT: '"):]
                # The voice follows the closing quote: "'{...}" (Orca 43), "' {...}" (Orca 48).
                # Lines of its log without a time may follow.
                # The voice is "{...}", or "[{...}]" in a review.
                quoted = (re.match(r"(.*?)'[ \t]*\[?\{[^\n]*\}\]?[ \t]*(?:\n|$)", body, re.S)
                          or re.match(r"(.*)'\s*(\{.*\})?\s*$", body, re.S))
                body = quoted.group(1) if quoted else body
                # In one normal form: a letter and its mark are said as one.
                out.append(unicodedata.normalize("NFC", re.sub(r"\n {18}", "\n", body).strip()))
        return out

    def wait_for(self, *pieces, timeout=WAIT):
        """Waits until Orca says something holding every piece, after what was last waited
        for; returns it."""
        def find():
            said = self.spoken()
            for i in range(self.seen, len(said)):
                if all(piece in said[i] for piece in pieces):
                    self.seen = i + 1
                    return said[i]
            return None
        try:
            return wait_for(find, f"Orca to say {pieces!r}", timeout)
        except Failure:
            raise Failure(f"Orca did not say {pieces!r}; it said {self.spoken()[self.seen:]!r}")

    def wait_for_exactly(self, key, utterance, timeout=WAIT):
        """Waits until Orca says UTTERANCE, and nothing more in the same breath, after KEY."""
        def find():
            said = self.spoken()
            for i in range(self.seen, len(said)):
                if said[i] == utterance:
                    self.seen = i + 1
                    return True
            return None
        try:
            wait_for(find, f"Orca to say {utterance!r}", timeout)
        except Failure:
            raise Failure(f"after {key}, Orca did not say {utterance!r}; it said "
                          f"{self.spoken()[self.seen:]!r}")

    def stop(self):
        # Its namespace's launcher passes on no signal; its end stops Orca (SIGTERM), and
        # Orca's end the namespace. The log closes when Orca has gone. An Orca that has
        # reviewed a window may hang in its SIGTERM handler (Orca 43), and would then go on
        # taking the keys meant for the next program's Orca: it is killed after a while.
        if self.process.poll() is None:
            pid = self.process.pid
            try:
                with open(f"/proc/{pid}/task/{pid}/children") as f:
                    inside = [int(child) for child in f.read().split()]
            except OSError:
                inside = []
            self.process.kill()
            self.process.wait(timeout=WAIT)
            for child in inside:
                deadline = time.monotonic() + 5
                while os.path.exists(f"/proc/{child}") and time.monotonic() < deadline:
                    time.sleep(0.1)
                if os.path.exists(f"/proc/{child}"):
                    print(f"  Orca ({child}) did not end on SIGTERM; killed", flush=True)
                    try:
                        os.kill(child, 9)
                    except ProcessLookupError:
                        pass
        self.reader.join(timeout=WAIT)


def own_process_namespace():
    """The command that runs a program in a process namespace of its own, with a /proc of its
    own: Orca refuses to start beside another Orca of the same user that it can see (it asks
    pgrep), and the developer's own Orca is then out of its sight. The user's own id is kept
    (as root, no user namespace is needed), so that the session and accessibility buses take
    it as the user."""
    user = [] if os.getuid() == 0 else ["--map-current-user"]
    return ["unshare", *user, "--pid", "--fork", "--mount-proc", "--kill-child=SIGTERM", "--"]


class DummyOrca:
    """A process of this user that Orca takes for another Orca: named "orca", as pgrep -x
    finds it, in the harness's own process namespace."""

    def __init__(self):
        self.process = subprocess.Popen(
            [sys.executable, "-c", "import ctypes, time\n"
             "ctypes.CDLL(None).prctl(15, b'orca', 0, 0, 0)\n"  # PR_SET_NAME
             "time.sleep(3600)"])
        def seen():
            found = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"],
                                   capture_output=True, text=True).stdout.split()
            return str(self.process.pid) in found or None
        wait_for(seen, "the dummy Orca to be seen by pgrep")

    def stop(self):
        self.process.kill()
        self.process.wait(timeout=WAIT)


def listen(p, orca, steps):
    """Presses each step's keys in P, then waits until ORCA says what the step expects (every
    piece of it, in one utterance); a step without keys waits for what follows the last."""
    for keys, *said in steps:
        if keys:
            p.key(*keys)
        orca.wait_for(*said)


def hear_label_and_role(orca, label, role_said):
    """Waits until ORCA has said what a control is and what it is for: in one breath (Orca 43)
    or, for a combo box's edit, the combo box first and then the edit's label (Orca 48)."""
    if label not in orca.wait_for(role_said):
        orca.wait_for(label)


def review_lines(p, orca, keys):
    """What ORCA reads of P's window in flat review, line by line, for KEYS (KP_Home the line
    above, KP_Up this one, KP_Page_Up the line below, on the desktop layout)."""
    review = []
    for key in keys:
        heard = len(orca.spoken())
        p.key(key)
        time.sleep(0.6)
        review += orca.spoken()[heard:]
    return review


def one_key_at_a_time(p, orca, steps):
    """Presses each step's key in P and waits until ORCA says the step's text (none: nothing
    to wait for), as a listener goes: Orca hears a key after the caret it moved."""
    for key, said in steps:
        time.sleep(0.4)
        p.key(key)
        if said:
            # A letter is heard alone: not a part of it, nor with its neighbour.
            orca.wait_for_exactly(key, unicodedata.normalize("NFC", said))


def screen_reader(h, home):
    """Each program heard by an Orca of its own, as a program started soon after another
    has closed may not be heard at all: Orca 48 keeps the objects it found dead by their
    wrappers' addresses for a minute, and the next program's objects get the same addresses.
    Another Orca of the same user runs all the while, as the developer's own would."""
    logs = {name: os.path.join(h.out_dir, f"{name}.stderr.log") for name in CAPTIONS}
    before = {name: os.path.getsize(log) if os.path.exists(log) else 0
              for name, log in logs.items()}
    dummy = DummyOrca()
    try:
        hear_the_programs(h, home)
    finally:
        dummy.stop()
    # Nothing sent to the bus that it must refuse (Qt 6.8 says so of a text event of an
    # object without text, such as a message box's label).
    for name, log in logs.items():
        with open(log, "rb") as f:
            f.seek(before[name])
            told = f.read().decode("utf-8", errors="replace")
        refused = [line for line in told.splitlines() if "invalid interface" in line
                   or "does not implement text interface" in line]
        check(not refused, f"{name} told the bus what it refused: {refused[:3]}")


def hear_the_programs(h, home):
    orca = Orca(home, h.out_dir, "orca-Quorvel2")
    try:
        write(marks_path(home), b"512,80,75,90\r\n")
        p = h.start("Quorvel2", home)
        p.focus()
        hear_label_and_role(orca, "List of IDs in Class", "combo box")
        # Every field by its label, every button by its caption, typing on the way.
        listen(p, orca, [
            ([*"513", "Tab"], "Assignment  # 1:", "text"),
            ([*"ten", "Tab"], "Class Info"),
            (["Tab"], "Show Class Info & Update Combo Box", BUTTON_SAID),
            (["Tab"], "Assignment  # 2:", "text"),
            ([*"75", "Tab"], "Exit", BUTTON_SAID),
            (["Tab"], "Record Entry", BUTTON_SAID),
            (["Tab"], "Assignment  # 3:", "text"),
            ([*"90", "Tab"], "Save Updates", BUTTON_SAID),
            # A refused entry's message is read out.
            (["shift+Tab", "shift+Tab"], "Record Entry", BUTTON_SAID),
            (["Return"], "The record was not entered", "assignment 1 must be a whole number"),
        ])
        p.answer("Return", "Quorvel 2",
                 "The record was not entered: The mark of assignment 1 must be a whole number, such "
                 "as 85.")
        p.focus()
        # Back in the box at fault, its text selected to be typed over: so the bus says, and so
        # Orca reads it when the focus comes back to it (Orca 48 says nothing of a focus that
        # was set while the message was up).
        box = p.field(1)
        wait_for(lambda: box.getState().contains(pyatspi.STATE_FOCUSED),
                 "the focus in the box at fault")
        equal(box.queryText().getSelection(0)[:2], (0, 3), "the selection in the box at fault")
        p.key("shift+Tab", "Tab")
        # "selected" with the text (Orca 48) or after it (Orca 43).
        if "selected" not in orca.wait_for("ten"):
            orca.wait_for("selected")
        listen(p, orca, [
            # A list line after Down, and again when focus comes back to the list.
            (["Tab", "Tab"], "Show Class Info & Update Combo Box", BUTTON_SAID),
            (["Return"], "1 record listed."),
            (["shift+Tab"], "Class Info"),
            (["Down"], "512  80  75  90"),
        ])
        # Read current line (KP_8) on the list's line reads that line: flat review finds the
        # focus among the list's lines.
        heard = review_lines(p, orca, ["KP_Up"])
        check(any("512  80  75  90" in line for line in heard), f"KP_8 on the line read {heard!r}")
        listen(p, orca, [
            # One key a step: Orca 48 does not speak a focus that the next key has moved on.
            (["Tab"], "Show Class Info & Update Combo Box", BUTTON_SAID),
            (["shift+Tab"], "512  80  75  90"),
            # Down in the ID box gives the first ID, and it is heard.
            (["shift+Tab"], "Assignment  # 1:"),
            (["shift+Tab"], "List of IDs in Class"),
            (["Down"], "512"),
            # The save question and its buttons; Escape answers No.
            (["Tab"] * 8, "Save Updates", BUTTON_SAID),
            (["Return"], "Are you sure you want to save your updates?"),
            ([], "Yes", BUTTON_SAID),
            (["Tab"], "No", BUTTON_SAID),
        ])
        p.key("Escape")
        equal(read(marks_path(home)), b"512,80,75,90\r\n", "marks after No")
        p.exit()
    finally:
        orca.stop()

    # The register editor's fields by their labels.
    orca = Orca(home, h.out_dir, "orca-Quorvel1")
    try:
        write(register_path(home), b"")
        p = h.start("Quorvel1", home)
        p.focus()
        hear_label_and_role(orca, "List of IDs in Class", "combo box")
        # A review of the window reads each empty box by its label once, as the window shows
        # the label and nothing in the box.
        review = review_lines(p, orca, ["KP_Page_Up"] * 4)
        check(any("Family Name:" in line for line in review)
              and not any("Family Name: Family Name:" in line or "Given Name: Given Name:" in line
                          for line in review), f"the review read {review!r}")
        p.key("Tab")
        orca.wait_for("Family Name:")
        time.sleep(0.4)
        p.key("shift+Tab")
        hear_label_and_role(orca, "List of IDs in Class", "combo box")
        # The ID box by its caret keys: each letter typed, passed over or rubbed out is heard
        # (Orca drops the caret and text events of a box it does not take for the focus).
        one_key_at_a_time(p, orca, [(key, key) for key in "512"])
        # Where am I (KP_Enter): the box by its label, and its value.
        time.sleep(0.4)
        p.key("KP_Enter")
        # In one breath (Orca 48) or two (Orca 43).
        if "512" not in orca.wait_for("List of IDs in Class"):
            orca.wait_for("512")
        # Read current line (KP_8) reads the ID box's own line, as in GTK's editable combo box,
        # not the line above it.
        heard = review_lines(p, orca, ["KP_Up"])
        check(any("512" in line for line in heard)
              and not any("Show Class Info" in line for line in heard),
              f"KP_8 in the ID box read {heard!r}")
        # Out of the review and back to the box, by the focus.
        p.key("Tab")
        orca.wait_for("Family Name:")
        time.sleep(0.4)
        p.key("shift+Tab")
        hear_label_and_role(orca, "List of IDs in Class", "combo box")
        one_key_at_a_time(p, orca, [
            ("Home", "5"), ("Right", "1"), ("End", None), ("Left", "2"), ("BackSpace", "1"),
            ("ctrl+Left", "52"), ("Delete", "2"), ("Delete", None)])
        equal(p.control_text("cmbID"), "", "the ID box after its letters were rubbed out")
        listen(p, orca, [
            ([*"7", "Tab"], "Family Name:", "text"),
            ([*"Lee", *["Tab"] * 3], "Given Name:", "text"),
            ([*"Bo", *["Tab"] * 3], "Total Marks:", "text"),
            # What each command did is heard, though the window shows nothing of it.
            ([*"9", "shift+Tab"], "Record Entry", BUTTON_SAID),
            (["Return"], "Record 1, ID 7, entered, not saved yet."),
            (["Tab", "Tab"], "Save Updates", BUTTON_SAID),
            (["Return"], "Are you sure you want to save your updates?"),
            (["Return"], "1 record saved to " + register_path(home) + "."),
        ])
        equal(read(register_path(home)), b'"7  Lee  Bo  9  "\r\n', "register after the save")
        # Word by word through a filled box, from its end too, where the toolkit's own reading
        # looped for ever: each word heard, and the window still answers afterwards.
        p.click("txtFN")
        p.key("ctrl+a", "BackSpace")
        p.type_into("txtFN", "Ann Marie Smith")
        # One key at a time: Orca hears a key after the caret it moved, and speaks a word
        # only for a key it has heard; Ctrl+Right says the word passed over, Ctrl+Left the one
        # arrived at.
        for keys, word in [("Home", None), ("ctrl+Right", "Ann"), ("ctrl+Right", "Marie"),
                           ("ctrl+Left", "Marie"), ("End", None), ("ctrl+Left", "Smith"),
                           ("ctrl+Left", "Marie"), ("ctrl+Left", "Ann"), ("End", None),
                           ("ctrl+Right", None), ("ctrl+Left", "Smith")]:
            time.sleep(0.4)
            p.key(keys)
            if word:
                orca.wait_for(word)
        # A selection of the whole text is read whole, to its last letter.
        time.sleep(0.4)
        p.key("End")
        time.sleep(0.4)
        p.key("shift+Home")
        equal(orca.wait_for("Ann Marie Smith"), "Ann Marie Smith", "the selection read out")
        orca.wait_for("selected")
        # A name with a letter beyond the first plane, a sign there too, and a letter made of
        # a letter and a combining mark: heard whole on coming back to the box, and letter by
        # letter, the last one too.
        name = "\U0001D504nn \U0001F600x Zoe\u0308"
        p.locate("txtFN").queryEditableText().setTextContents(name)
        wait_for(lambda: p.control_text("txtFN") == name, "the name in the box")
        p.key("shift+Tab")
        orca.wait_for("List of IDs in Class")
        time.sleep(0.4)
        p.key("Tab")
        orca.wait_for("Family Name:")
        orca.wait_for(unicodedata.normalize("NFC", name))
        one_key_at_a_time(p, orca, [
            ("Home", "\U0001D504"), ("Right", "n"), ("Right", "n"), ("Right", None),
            ("Right", "\U0001F600"), ("Right", "x"), ("Right", None), ("Right", "Z"),
            ("Right", "o"), ("Right", "e\u0308"), ("Right", None), ("Left", "e\u0308"),
            ("Left", "o"),
            # BackSpace takes back the mark alone, as it was typed last (so in GTK too).
            ("End", None), ("BackSpace", "\u0308"), ("BackSpace", "e")])
        equal(p.control_text("txtFN"), name[:-2], "the name after its last letter was rubbed out")
        p.click("cmdShowClassInfo")
        equal(p.list_lines(), ["7  Lee  Bo  9"], "the list after the words were read")
        p.exit()
    finally:
        orca.stop()

    # The viewer's path label, reached by Tab.
    orca = Orca(home, h.out_dir, "orca-Brisquel")
    try:
        p = h.start("Brisquel", home)
        p.focus()
        orca.wait_for("combo box")
        listen(p, orca, [
            (["Tab"], "Display Class Info", BUTTON_SAID),
            (["Tab"], "All information will be read from : " + register_path(home)),
            (["shift+Tab"], "Display Class Info", BUTTON_SAID),
            (["Return"], "1 line shown."),
        ])
        # A review of the window, line by line from its top, reads what the window shows and
        # nothing else: not the sentence that the display was heard with.
        review = review_lines(p, orca, ["KP_Home"] * 4 + ["KP_Page_Up"] * 5)
        check(any("Display Class Info" in line for line in review)
              and any("Exit" in line for line in review), f"the review read {review!r}")
        check(not any("shown" in line for line in review), f"the review read {review!r}")
        # The list's lines are in the review too.
        check(any('"7  Lee  Bo  9  "' in line for line in review), f"the review read {review!r}")
        p.exit()
    finally:
        orca.stop()


def boxes_read_whole_over_the_bus(h, home):
    """Every text box read as a screen reader reads it, through the accessibility bus: for a
    table of texts, every boundary kind at every offset (every 97th of the longest value, and
    its ends), against pieces worked out here, each answer within 50 ms."""
    p = h.start("Quorvel1", home)
    p.answer("Return", "Quorvel 1")
    box = p.field(1)
    text_of_box = box.queryText()
    kinds = {
        pyatspi.TEXT_BOUNDARY_CHAR: r"[\s\S]",
        pyatspi.TEXT_BOUNDARY_WORD_START: r"^\s+|\S+\s*",
        pyatspi.TEXT_BOUNDARY_SENTENCE_START: r"[\s\S]*?(?:[.!?]\s+(?=\S)|$)",
        pyatspi.TEXT_BOUNDARY_LINE_START: r"[\s\S]+",
    }
    texts = ["", "A", "Smith", "Müller Zoë", "85,5", "85.5", "  Ann  Lee ", "Mr. Lee. Ann!  85? x",
             "x" * 32767]
    slowest = 0.0
    for text in texts:
        box.queryEditableText().setTextContents(text)
        wait_for(lambda: text_of_box.characterCount == len(text), "the box to take the text")
        equal(text_of_box.getText(0, -1), text, "the whole text")
        n = len(text)
        offsets = range(n + 1) if n < 1000 else sorted({*range(0, n + 1, 97), 0, 1, n - 1, n})
        for kind, pattern in kinds.items():
            pieces = [(m.start(), m.end()) for m in re.finditer(pattern, text) if m.end() > m.start()]
            for offset in offsets:
                holding = [i for i, (a, b) in enumerate(pieces) if a <= offset < b]
                if kind == pyatspi.TEXT_BOUNDARY_CHAR and offset == n:
                    at, before, after = (n, n), (pieces[-1] if pieces else (0, 0)), (n, n)
                elif not pieces:
                    at, before, after = (0, 0), (0, 0), (n, n)
                else:
                    i = holding[0] if holding else len(pieces) - 1
                    at = pieces[i]
                    before = pieces[i - 1] if i > 0 else (0, 0)
                    after = pieces[i + 1] if i + 1 < len(pieces) else (n, n)
                for ask, want in ((text_of_box.getTextAtOffset, at),
                                  (text_of_box.getTextBeforeOffset, before),
                                  (text_of_box.getTextAfterOffset, after)):
                    started = time.monotonic()
                    content, start, end = ask(offset, kind)
                    slowest = max(slowest, time.monotonic() - started)
                    check((start, end) == want and content == text[want[0]:want[1]],
                          f"{ask.__name__}({offset}, {kind}) of {text[:20]!r}: "
                          f"{(start, end, content[:20])}, not {want}")
    check(slowest < 0.05, f"the slowest answer took {slowest * 1000:.0f} ms")
    print(f"  slowest answer {slowest * 1000:.1f} ms", flush=True)
    p.click("cmdShowClassInfo")
    p.exit()


def killed_while_saving(h, home):
    """The register editor killed at random moments of its saves, as a power cut or Task
    Manager would: no record that the file held is ever lost, and the file reads whole."""
    import random
    rng = random.Random(318)
    held = [f'"{i}  Old  One  {i}  "'.encode() for i in range(1, 4)]
    write(register_path(home), b"".join(line + b"\r\n" for line in held))
    after = 0  # kills that came after the save had written
    for kill in range(12):
        p = h.start("Quorvel1", home)
        p.enter([f"k{kill}", "Kay", "Al", "1"])
        p.click("cmdSave")
        p.answer("Return", "Confirm Saving Request")
        time.sleep(rng.random() * 0.02)
        p.kill()
        now = read(register_path(home))
        check(now.endswith(b"\r\n"), f"after kill {kill}: the register ends with a whole line")
        lines = now.split(b"\r\n")[:-1]
        for line in held:
            check(line in lines, f"after kill {kill}: {line!r} kept")
        after += len(lines) > len(held)
        held = lines
    print(f"  {after} of 12 kills came after the save had written", flush=True)
    # What the kills left beside the file is never a record lost: the next save says so.
    p = h.start("Quorvel1", home)
    p.enter(["last", "Kay", "Al", "1"])
    p.save("Return")
    lines = read(register_path(home)).split(b"\r\n")
    for line in held + [b'"last  Kay  Al  1  "']:
        check(line in lines, f"after the last save: {line!r} kept")
    p.exit()


def windows_group_with_their_launchers(h, home):
    """Each window's X class is the StartupWMClass of its desktop entry, so that a dock
    shows the window under its launcher."""
    write(register_path(home), b"")
    write(marks_path(home), b"")
    entries = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dist",
                           "applications")
    for name in ("Quorvel1", "Quorvel2", "Brisquel"):
        with open(os.path.join(entries, name.lower() + ".desktop"), encoding="utf-8") as f:
            wanted = [line.split("=", 1)[1].strip() for line in f
                      if line.startswith("StartupWMClass=")]
        p = h.start(name, home)
        out = subprocess.run(["xprop", "-id", p.window(), "WM_CLASS"], capture_output=True,
                             text=True, timeout=WAIT).stdout
        classes = re.findall(r'"([^"]*)"', out)
        equal(classes[-1:], wanted, f"{name}'s window class")
        p.exit()


SCENARIOS = [first_use_register, first_use_marks, german_desktop, no_and_exit_leave_the_file,
             keyboard_only,
             show_twice, refused_entry_keeps_the_fields, viewer_without_register,
             viewer_shows_the_saved_register, register_of_35_records,
             keys_press_buttons_and_arrows_start_at_the_first_item, viewer_by_keyboard,
             screen_reader, windows_group_with_their_launchers, boxes_read_whole_over_the_bus,
             killed_while_saving]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("only", nargs="*")
    args = parser.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    for old in os.listdir(args.out_dir):
        if old.endswith("-failed.png"):
            os.remove(os.path.join(args.out_dir, old))

    bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    harness = Harness(args.bin_dir, args.out_dir)
    passed = failed = 0
    # Scenarios known not to hold on this machine's release yet, named by whoever runs them
    # (make test-debian13): reported as left out, never as passed.
    left_out = [n for n in os.environ.get("KLAS_E2E_LEAVE_OUT", "").split(",") if n]
    try:
        for scenario in SCENARIOS:
            if args.only and scenario.__name__ not in args.only:
                continue
            if scenario.__name__ in left_out:
                print(f"LEFT OUT {scenario.__name__} (KLAS_E2E_LEAVE_OUT)", flush=True)
                continue
            home = tempfile.mkdtemp(prefix="klas-e2e-")
            started = time.monotonic()
            try:
                scenario(harness, home)
                passed += 1
                print(f"PASS {scenario.__name__} ({time.monotonic() - started:.1f} s)", flush=True)
            except Exception as error:
                failed += 1
                print(f"FAIL {scenario.__name__}: {error}", flush=True)
                if not isinstance(error, Failure) or os.environ.get("E2E_TRACE"):
                    traceback.print_exc()
                for p in harness.running:
                    if p.process.poll() is None:
                        try:
                            p.screenshot(os.path.join(args.out_dir, f"{scenario.__name__}-failed.png"))
                        except Exception:
                            pass
            finally:
                harness.cleanup()
                shutil.rmtree(home, ignore_errors=True)
    finally:
        bus.terminate()
        bus.wait(timeout=WAIT)
    print(f"{passed} passed, {failed} failed"
          + (f", {len(left_out)} left out: {', '.join(left_out)}" if left_out else ""))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
