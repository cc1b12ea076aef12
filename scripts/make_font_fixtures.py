#!/usr/bin/python3
# Makes the small font fixtures of the font tests from the DejaVu fonts found through
# fontconfig (needs python3-fonttools, installed by scripts/install-deps.sh --dev):
#   latin-no-h.ttf   DejaVu Sans cut to printable ASCII without "H" (under 32 KB)
#   two-faces.ttc    DejaVu Sans and DejaVu Sans Bold cut to "ABC", as one collection
#   three-faces.ttc  DejaVu Sans, Sans Bold and Serif cut to "ABC", as one collection
# Run from the repository root: scripts/make_font_fixtures.py
import io
import subprocess

from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.ttLib.ttCollection import TTCollection

OUT = "tests/data/fonts/"


def find(pattern):
    return subprocess.run(["fc-match", "-f", "%{file}", pattern], check=True,
                          capture_output=True, text=True).stdout


def cut(path, text):
    options = subset.Options()
    options.name_IDs = ["*"]
    options.hinting = False
    options.layout_features = []
    font = TTFont(path)
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(font)
    data = io.BytesIO()
    font.save(data)
    data.seek(0)
    return TTFont(data)


ascii_no_h = "".join(chr(c) for c in range(0x20, 0x7F) if chr(c) != "H")
cut(find("DejaVu Sans"), ascii_no_h).save(OUT + "latin-no-h.ttf")

sans, bold, serif = find("DejaVu Sans"), find("DejaVu Sans:style=Bold"), find("DejaVu Serif")
for name, paths in (("two-faces.ttc", [sans, bold]), ("three-faces.ttc", [sans, bold, serif])):
    collection = TTCollection()
    collection.fonts = [cut(p, "ABC") for p in paths]
    collection.save(OUT + name)
