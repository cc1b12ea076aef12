#!/usr/bin/env python3
"""Generates base/CharacterDataTables.cpp, the two-stage character database.

The property values are those of Unicode 5.1, read from the npm package
@unicode/unicode-5.1.0 (general categories, bidirectional classes, simple case mappings,
mirror glyphs): the script installs it with npm into a temporary folder and reads it
through node. The base letters of U+00C0 to U+017F, which that package lacks, come from
the canonical decompositions of the Unicode Character Database installed by Debian's
unicode-data package (/usr/share/unicode); they have not changed since.

The tables written are the ones base/CharacterData.cpp looks up:

  stage 1  256 offsets into stage 2, one per block of 256 code points (cp >> 8);
  stage 2  record indices; the record of cp is stage2[stage1[cp >> 8] + (cp & 0xFF)];
  records  {category bit | lower-case flag, case delta, bidi class bit, mirror delta}.

Records 0 to 29 are the plain records (category bit n for record n, bidi class L, no case
delta, no mirror). Identical stage-2 blocks are stored once and consecutive blocks overlap
where the tail of one equals the head of the next.

Code points that Unicode 5.1 leaves unassigned, including every character assigned by a
later version, get the plain Cn record: category Cn, class L, no mappings. The package
lists no class for them; the derived defaults R and AL of the Hebrew and Arabic blocks
are not used, so that an unassigned code point never turns a text right-to-left. Texts
so keep the case and bidirectional behaviour they had when the database layout was fixed.

Usage: scripts/generate_character_data.py [--package DIR] [UCD directory] [output file]
  --package DIR  read an already installed @unicode/unicode-5.1.0 folder instead of
                 installing the package (DIR is the folder holding its package.json)
Needs python3, node and npm, and Debian's unicode-data.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

CATEGORIES = ("Lu Ll Lt Lm Lo Mn Mc Me Nd Nl No Pc Pd Ps Pe Pi Pf Po "
              "Sm Sc Sk So Zs Zl Zp Cc Cf Cs Co Cn").split()
BIDI_CLASSES = "L LRE LRO R AL RLE RLO PDF EN ES ET AN CS NSM BN B S WS ON".split()
LOWER_FLAG = 0x40000000
PLAIN_RECORDS = len(CATEGORIES)
TITLE_DIGRAPHS = (0x01C5, 0x01C8, 0x01CB, 0x01F2)

PACKAGE = "@unicode/unicode-5.1.0"
PACKAGE_VERSION = "2.0.7"
UNICODE_VERSION = "5.1.0"

# The package names property values in full; the tables use the short names.
CATEGORY_NAMES = {
    "Uppercase_Letter": "Lu", "Lowercase_Letter": "Ll", "Titlecase_Letter": "Lt",
    "Modifier_Letter": "Lm", "Other_Letter": "Lo", "Nonspacing_Mark": "Mn",
    "Spacing_Mark": "Mc", "Enclosing_Mark": "Me", "Decimal_Number": "Nd",
    "Letter_Number": "Nl", "Other_Number": "No", "Connector_Punctuation": "Pc",
    "Dash_Punctuation": "Pd", "Open_Punctuation": "Ps", "Close_Punctuation": "Pe",
    "Initial_Punctuation": "Pi", "Final_Punctuation": "Pf", "Other_Punctuation": "Po",
    "Math_Symbol": "Sm", "Currency_Symbol": "Sc", "Modifier_Symbol": "Sk",
    "Other_Symbol": "So", "Space_Separator": "Zs", "Line_Separator": "Zl",
    "Paragraph_Separator": "Zp", "Control": "Cc", "Format": "Cf", "Surrogate": "Cs",
    "Private_Use": "Co", "Unassigned": "Cn",
}
BIDI_NAMES = {
    "Left_To_Right": "L", "Left_To_Right_Embedding": "LRE", "Left_To_Right_Override": "LRO",
    "Right_To_Left": "R", "Arabic_Letter": "AL", "Right_To_Left_Embedding": "RLE",
    "Right_To_Left_Override": "RLO", "Pop_Directional_Format": "PDF",
    "European_Number": "EN", "European_Separator": "ES", "European_Terminator": "ET",
    "Arabic_Number": "AN", "Common_Separator": "CS", "Nonspacing_Mark": "NSM",
    "Boundary_Neutral": "BN", "Paragraph_Separator": "B", "Segment_Separator": "S",
    "White_Space": "WS", "Other_Neutral": "ON",
}

# Run by node with the package folder as its argument; prints the BMP properties as JSON:
# category and bidi class names per code point (null where the package has none) and the
# mappings as [code point, target] pairs.
NODE_READER = r"""
import { pathToFileURL } from 'node:url';
import path from 'node:path';
const folder = process.argv[1];
const load = async (file) => (await import(pathToFileURL(path.join(folder, file)).href)).default;
const category = await load('General_Category/index.mjs');
const bidi = await load('Bidi_Class/index.mjs');
const pairs = (map) => [...map].map(([c, t]) => [c, typeof t === 'string' ? t.codePointAt(0) : t]);
const out = {
    category: [], bidi: [],
    lower: pairs(await load('Simple_Case_Mapping/Lowercase/code-points.mjs')),
    upper: pairs(await load('Simple_Case_Mapping/Uppercase/code-points.mjs')),
    title: pairs(await load('Simple_Case_Mapping/Titlecase/code-points.mjs')),
    mirror: pairs(await load('Bidi_Mirroring_Glyph/index.mjs')),
};
for (let c = 0; c <= 0xFFFF; c++) {
    out.category.push(category.get(c) ?? null);
    out.bidi.push(bidi.get(c) ?? null);
}
process.stdout.write(JSON.stringify(out));
"""


def install_package(folder):
    subprocess.run(["npm", "install", "--prefix", folder, "--no-save", "--no-package-lock",
                    "--no-audit", "--no-fund", "--ignore-scripts", "--loglevel=error",
                    f"{PACKAGE}@{PACKAGE_VERSION}"], check=True, stdout=sys.stderr)
    return os.path.join(folder, "node_modules", *PACKAGE.split("/"))


def read_package(package_dir):
    """Maps each BMP code point assigned by the package's version to (category, bidi,
    upper, lower, mirror), short names and code points (None where there is none)."""
    manifest = os.path.join(package_dir, "package.json")
    if not os.path.isfile(manifest):
        sys.exit(f"{package_dir}: no package.json; name the folder of {PACKAGE}")
    with open(manifest, encoding="utf-8") as f:
        name = json.load(f).get("name")
    if name != PACKAGE:
        sys.exit(f"{package_dir} holds {name}, not {PACKAGE}")
    result = subprocess.run(["node", "--input-type=module", "-e", NODE_READER, package_dir],
                            check=True, capture_output=True, text=True)
    data = json.loads(result.stdout)

    def bmp_map(pairs):
        return {c: t for c, t in pairs if c <= 0xFFFF and t <= 0xFFFF}

    lower, upper, mirror = bmp_map(data["lower"]), bmp_map(data["upper"]), bmp_map(data["mirror"])
    # A record holds no title-case mapping: it is the upper-case one, except for the Latin
    # digraphs, which the lookup code handles itself.
    for cp, title in bmp_map(data["title"]).items():
        if title != upper.get(cp, cp) and not 0x01C4 <= cp <= 0x01F3:
            sys.exit(f"U+{cp:04X}: title case U+{title:04X} differs from upper case")
    chars = {}
    for cp in range(0x10000):
        category = CATEGORY_NAMES[data["category"][cp]]
        if category == "Cn":
            continue
        bidi_name = data["bidi"][cp]
        if bidi_name not in BIDI_NAMES:
            sys.exit(f"U+{cp:04X}: bidirectional class {bidi_name} has no bit")
        chars[cp] = (category, BIDI_NAMES[bidi_name], upper.get(cp), lower.get(cp), mirror.get(cp))
    return chars


# Letters from U+00C0 to U+017F without a canonical decomposition that still fold to a
# base letter when accents are ignored.
ACCENT_FOLD_EXTRA = {0x00C6: "A", 0x00D0: "D", 0x00D8: "O", 0x00E6: "a", 0x00F0: "d", 0x00F8: "o",
                     0x0110: "D", 0x0111: "d", 0x0126: "H", 0x0127: "h", 0x0131: "i", 0x013F: "L",
                     0x0140: "l", 0x0141: "L", 0x0142: "l", 0x0149: "n", 0x014A: "N", 0x014B: "n",
                     0x0166: "T", 0x0167: "t", 0x017F: "s"}


def read_accent_folds(ucd):
    """The base letter of each code point from U+00C0 to U+017F: the first character of
    its canonical decomposition, the letter of ACCENT_FOLD_EXTRA, or the code point."""
    decompositions = {}
    with open(os.path.join(ucd, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.split(";")
            cp = int(fields[0], 16)
            if 0xC0 <= cp <= 0x17F and fields[5] and not fields[5].startswith("<"):
                decompositions[cp] = int(fields[5].split()[0], 16)
    folds = []
    for cp in range(0xC0, 0x180):
        if cp in ACCENT_FOLD_EXTRA:
            folds.append(ord(ACCENT_FOLD_EXTRA[cp]))
        else:
            folds.append(decompositions.get(cp, cp))
    return folds


def ucd_version(ucd):
    with open(os.path.join(ucd, "ReadMe.txt"), encoding="utf-8") as f:
        for line in f:
            if "for Version" in line:
                return line.split("for Version", 1)[1].split()[0]
    return "unknown"


def build(chars):
    records = [(1 << n, 0, 1 << 0, 0) for n in range(PLAIN_RECORDS)]
    index_of = {r: i for i, r in enumerate(records)}
    cp_record = [PLAIN_RECORDS - 1] * 0x10000  # unassigned: Cn, L
    for cp, (category, bidi, upper, lower, mirror) in chars.items():
        category_bit = 1 << CATEGORIES.index(category)
        if cp in TITLE_DIGRAPHS:
            # Both mappings are derived from the plain title-case record.
            first = category_bit
            case_delta = 0
        elif lower is not None:
            if upper is not None:
                sys.exit(f"U+{cp:04X} maps to both cases; a record holds one delta")
            first = category_bit | LOWER_FLAG
            case_delta = lower - cp
        else:
            first = category_bit
            case_delta = cp - upper if upper is not None else 0
        mirror_delta = mirror - cp if mirror is not None else 0
        record = (first, case_delta, 1 << BIDI_CLASSES.index(bidi), mirror_delta)
        if record not in index_of:
            index_of[record] = len(records)
            records.append(record)
        cp_record[cp] = index_of[record]
    return records, cp_record


def pack_stage2(cp_record):
    stage1 = []
    stage2 = []
    seen = {}
    for block in range(256):
        values = tuple(cp_record[block * 256:(block + 1) * 256])
        if values in seen:
            stage1.append(seen[values])
            continue
        overlap = 0
        for n in range(min(len(stage2), 255), 0, -1):
            if tuple(stage2[-n:]) == values[:n]:
                overlap = n
                break
        offset = len(stage2) - overlap
        stage2.extend(values[overlap:])
        seen[values] = offset
        stage1.append(offset)
    return stage1, stage2


def c_array(values, per_line, fmt):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ",".join(fmt(v) for v in values[i:i + per_line]) + ",")
    return "\n".join(lines)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Generates the character database tables.")
    parser.add_argument("--package", help=f"an installed {PACKAGE} folder (default: install it)")
    parser.add_argument("ucd", nargs="?", default="/usr/share/unicode",
                        help="the Unicode Character Database folder of Debian's unicode-data")
    parser.add_argument("output", nargs="?",
                        default=os.path.join(here, "..", "base", "CharacterDataTables.cpp"))
    args = parser.parse_args()
    if args.package:
        chars = read_package(args.package)
    else:
        with tempfile.TemporaryDirectory(prefix="character-data-") as folder:
            chars = read_package(install_package(folder))
    records, cp_record = build(chars)
    if len(records) > 256:
        sys.exit(f"{len(records)} records do not fit 8-bit record indices")
    stage1, stage2 = pack_stage2(cp_record)
    if len(stage2) > 0xFFFF:
        sys.exit("stage 2 is too long for 16-bit offsets")
    folds = read_accent_folds(args.ucd)
    out = args.output
    text = f"""// Generated by scripts/generate_character_data.py: do not edit.
// Unicode {UNICODE_VERSION} ({PACKAGE} {PACKAGE_VERSION}); base letters from the Unicode
// Character Database {ucd_version(args.ucd)} (Debian unicode-data).
// {len(records)} records, stage 2 of {len(stage2)} entries.
#include "base/CharacterData.h"

namespace Galdrimon::CharacterData
{{

const uint16_t KStage1[256] = {{
{c_array(stage1, 16, lambda v: str(v))}
}};

const uint8_t KStage2[{len(stage2)}] = {{
{c_array(stage2, 32, lambda v: str(v))}
}};

const TCharacterRecord KRecords[{len(records)}] = {{
{c_array(records, 3, lambda r: "{0x%X,%d,0x%X,%d}" % r)}
}};

const uint32_t KRecordCount = {len(records)};
const uint32_t KStage2Size = {len(stage2)};

const uint16_t KAccentFold[192] = {{
{c_array(folds, 16, lambda v: "0x%X" % v)}
}};

}} // namespace Galdrimon::CharacterData
"""
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)
    print(f"{out}: {len(records)} records, stage 2 {len(stage2)} entries")


if __name__ == "__main__":
    main()
