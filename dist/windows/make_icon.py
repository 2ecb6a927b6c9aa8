#!/usr/bin/env python3
"""Makes a Windows icon of an SVG picture: make_icon.py IN.svg OUT.ico

Each size is drawn by rsvg-convert and kept as PNG inside the icon, as Windows Vista and
later read it.
"""
import struct
import subprocess
import sys

SIZES = (16, 24, 32, 48, 256)


def main(svg, ico):
    images = [subprocess.run(["rsvg-convert", "-w", str(s), "-h", str(s), svg],
                             check=True, capture_output=True).stdout for s in SIZES]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for size, png in zip(SIZES, images):
        # A width or height of 256 is written as 0.
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    with open(ico, "wb") as out:
        out.write(header + entries + b"".join(images))


if __name__ == "__main__":
    main(*sys.argv[1:])
