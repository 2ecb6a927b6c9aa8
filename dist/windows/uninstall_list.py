#!/usr/bin/env python3
"""Writes the uninstaller's removal of what the installer puts in place:
uninstall_list.py STAGE OUT.nsh -- each file of STAGE by name, then its folders, deepest first.
"""
import os
import sys


def main(stage, out):
    files, folders = [], []
    for root, dirs, names in os.walk(stage):
        rel = os.path.relpath(root, stage)
        for name in sorted(names):
            files.append(name if rel == "." else os.path.join(rel, name))
        if rel != ".":
            folders.append(rel)
    with open(out, "w", encoding="utf-8") as nsh:
        for f in sorted(files):
            nsh.write('Delete "$INSTDIR\\%s"\n' % f.replace("/", "\\"))
        for d in sorted(folders, key=lambda d: d.count("/"), reverse=True):
            nsh.write('RMDir "$INSTDIR\\%s"\n' % d.replace("/", "\\"))


if __name__ == "__main__":
    main(*sys.argv[1:])
