#!/usr/bin/env python3
"""Generates base/CharacterDataTables.cpp, the two-stage character database.

Reads the Unicode Character Database files (Debian package unicode-data, installed in
/usr/share/unicode) and writes the tables that base/CharacterData.cpp looks up:

  stage 1  256 offsets into stage 2, one per block of 256 code points (cp >> 8);
  stage 2  record indices; the record of cp is stage2[stage1[cp >> 8] + (cp & 0xFF)];
  records  {category bit | lower-case flag, case delta, bidi class bit, mirror delta}.

Records 0 to 29 are the plain records (category bit n for record n, bidi class L, no case
delta, no mirror). Identical stage-2 blocks are stored once and consecutive blocks overlap
where the tail of one equals the head of the next.

The tables cover the repertoire of Unicode 5.1: characters assigned later, and case or
mirror mappings whose target was assigned later, are left out, so that texts keep the
case and bidirectional behaviour they had when the database layout was fixed (newer data
brings bidirectional classes that have no bit here, and Georgian or Cherokee case pairs
that would change upper-cased labels). Property values come from the installed version.

Usage: scripts/generate_character_data.py [UCD directory] [output file]
"""
import os
import sys

CATEGORIES = ("Lu Ll Lt Lm Lo Mn Mc Me Nd Nl No Pc Pd Ps Pe Pi Pf Po "
              "Sm Sc Sk So Zs Zl Zp Cc Cf Cs Co Cn").split()
BIDI_CLASSES = "L LRE LRO R AL RLE RLO PDF EN ES ET AN CS NSM BN B S WS ON".split()
REPERTOIRE = (5, 1)
LOWER_FLAG = 0x40000000
PLAIN_RECORDS = len(CATEGORIES)
TITLE_DIGRAPHS = (0x01C5, 0x01C8, 0x01CB, 0x01F2)
# Mirror pairs between mathematical symbols that were both assigned by 5.1 but were listed
# only as "best fit" mirrors then; the mirror data gained them in a later version.
LATER_MIRROR_PAIRS = ((0x2215, 0x29F5), (0x2220, 0x29A3), (0x2221, 0x299B), (0x2222, 0x29A0),
                      (0x2224, 0x2AEE), (0x2243, 0x22CD), (0x2298, 0x29B8), (0x22A6, 0x2ADE),
                      (0x22A8, 0x2AE4), (0x22A9, 0x2AE3), (0x22AB, 0x2AE5), (0x22B8, 0x27DC))


def read_fields(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [x.strip() for x in line.split(";")]


def code_range(text):
    first, _, last = text.partition("..")
    return int(first, 16), int(last or first, 16)


def read_ages(ucd):
    ages = {}
    for fields in read_fields(os.path.join(ucd, "DerivedAge.txt")):
        first, last = code_range(fields[0])
        version = tuple(int(x) for x in fields[1].split("."))
        for cp in range(first, min(last, 0xFFFF) + 1):
            ages[cp] = version
    return ages


def read_unicode_data(ucd):
    """Maps each BMP code point to (category, bidi, upper, lower) from UnicodeData.txt."""
    chars = {}
    previous = None
    with open(os.path.join(ucd, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            cp = int(fields[0], 16)
            if cp > 0xFFFF:
                break
            entry = (fields[2], fields[4],
                     int(fields[12], 16) if fields[12] else None,
                     int(fields[13], 16) if fields[13] else None)
            if fields[1].endswith(", Last>"):
                for c in range(previous + 1, cp + 1):
                    chars[c] = chars[previous]
            else:
                chars[cp] = entry
            previous = cp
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


def read_mirrors(ucd):
    mirrors = {}
    for fields in read_fields(os.path.join(ucd, "BidiMirroring.txt")):
        mirrors[int(fields[0], 16)] = int(fields[1], 16)
    for a, b in LATER_MIRROR_PAIRS:
        mirrors.pop(a, None)
        mirrors.pop(b, None)
    return mirrors


def ucd_version(ucd):
    with open(os.path.join(ucd, "ReadMe.txt"), encoding="utf-8") as f:
        for line in f:
            if "for Version" in line:
                return line.split("for Version", 1)[1].split()[0]
    return "unknown"


def build(ucd):
    ages = read_ages(ucd)
    chars = read_unicode_data(ucd)
    mirrors = read_mirrors(ucd)

    def known(cp):
        return cp is not None and ages.get(cp, (99,)) <= REPERTOIRE

    records = [(1 << n, 0, 1 << 0, 0) for n in range(PLAIN_RECORDS)]
    index_of = {r: i for i, r in enumerate(records)}
    cp_record = [PLAIN_RECORDS - 1] * 0x10000  # unassigned: Cn, L
    for cp in range(0x10000):
        if not known(cp) or cp not in chars:
            continue
        category, bidi, upper, lower = chars[cp]
        if bidi not in BIDI_CLASSES:
            sys.exit(f"U+{cp:04X}: bidirectional class {bidi} has no bit")
        category_bit = 1 << CATEGORIES.index(category)
        upper = upper if known(upper) else None
        lower = lower if known(lower) else None
        mirror = mirrors.get(cp)
        mirror_delta = mirror - cp if known(mirror) else 0
        if cp in TITLE_DIGRAPHS:
            # Both mappings are derived from the plain title-case record.
            first = category_bit
            case_delta = 0
        elif lower is not None:
            first = category_bit | LOWER_FLAG
            case_delta = lower - cp
        else:
            first = category_bit
            case_delta = cp - upper if upper is not None else 0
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
    ucd = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "base", "CharacterDataTables.cpp")
    records, cp_record = build(ucd)
    if len(records) > 256:
        sys.exit(f"{len(records)} records do not fit 8-bit record indices")
    stage1, stage2 = pack_stage2(cp_record)
    if len(stage2) > 0xFFFF:
        sys.exit("stage 2 is too long for 16-bit offsets")
    folds = read_accent_folds(ucd)
    version = ucd_version(ucd)
    text = f"""// Generated by scripts/generate_character_data.py: do not edit.
// Unicode Character Database {version} (Debian unicode-data), restricted to the repertoire
// of Unicode {REPERTOIRE[0]}.{REPERTOIRE[1]}: {len(records)} records, stage 2 of {len(stage2)} entries.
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
