#!/usr/bin/env python3
"""Checks the map of the built-in sample disk: a well-formed SVG document with
a legend of every sector kind, one row per track and side, and cells of every
kind, each as wide as the bytes its read hands out."""
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

NS = "{http://www.w3.org/2000/svg}"
KINDS = {"normal", "weak", "8k", "deleted", "error", "absent"}


def fail(message):
    print("check_svg: " + message)
    sys.exit(1)


def main():
    vorn = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        out = tmp + "/map.svg"
        subprocess.run([vorn, "map", "--out", out], check=True)
        root = ET.parse(out).getroot()  # raises on a document that is not well formed
    if root.tag != NS + "svg":
        fail("root element is " + root.tag)
    legend = [g for g in root.iter(NS + "g") if g.get("id") == "legend"]
    if len(legend) != 1:
        fail("no legend")
    entries = {e.get("data-kind"): e for e in legend[0] if e.get("class") == "legend-entry"}
    if set(entries) != KINDS:
        fail("legend kinds: %s" % sorted(entries))
    for kind, e in entries.items():
        if e.find(NS + "rect") is None or not (e.findtext(NS + "text") or "").strip():
            fail("legend entry %s lacks its swatch or label" % kind)
    rows = [g for g in root.iter(NS + "g") if g.get("class") == "track"]
    if len(rows) != 12:
        fail("%d rows, expected 12 (6 cylinders, 2 sides)" % len(rows))
    cells = [r for r in root.iter(NS + "rect") if (r.get("class") or "").startswith("sector ")]
    found = {c.get("data-kind") for c in cells}
    if found != KINDS:
        fail("cell kinds: %s" % sorted(found))
    fills = {c.get("data-kind"): c.get("fill") for c in cells}
    if len(set(fills.values())) != len(KINDS):
        fail("kinds share a colour: %s" % fills)
    # The 8 KB sector fills its row; a 512-byte sector takes 1/16 of it.
    width = {c.get("data-kind"): float(c.get("width")) for c in cells}
    if abs(width["8k"] / width["normal"] - 16.0) > 0.01:
        fail("cell widths are not proportional to bytes: %s" % width)
    for c in cells:
        if c.find(NS + "title") is None:
            fail("a cell without its title")
    print("check_svg: %d rows, %d cells, every kind with its legend" % (len(rows), len(cells)))


main()
