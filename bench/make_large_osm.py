#!/usr/bin/env python3
"""Builds a large OpenStreetMap XML file for the compile benchmarks from copies of the
shared extracts. The extracts overlap (two of them cut the same city), so every copy of
every extract gets its own number k, starting at 0: it is moved k * 0.5 degrees east, and
its node, way and relation identifiers (and the references to them) are offset by k steps,
so that no two copies share an identifier. Relation identifiers stay below 2^32. The output holds every node of
every copy, then every way, then every relation, as a sorted extract does.

    bench/make_large_osm.py OUTPUT [--size-mb 90] [--data DIR]

The number of copies is the smallest that gives at least --size-mb megabytes (10^6 bytes).
Write the output outside the source tree (for example under /tmp)."""

import argparse
import os
import re
import sys

# Node identifiers of the extracts reach 9 * 10^9, way identifiers 10^9, relation
# identifiers 1.3 * 10^7: these steps keep the copies apart, and relations below 2^32 for
# up to 200 copies.
NODE_STEP = 10**10
WAY_STEP = 10**9
RELATION_STEP = 2 * 10**7
MAX_COPIES = 200
SHIFT_DEGREES = 0.5

ID_RE = re.compile(r'(<(?:node|way|relation)\b[^>]*?\bid=")(-?\d+)(")')
LON_RE = re.compile(r'(\blon=")(-?[0-9.]+)(")')
ND_RE = re.compile(r'(<nd\b[^>]*?\bref=")(-?\d+)(")')
MEMBER_RE = re.compile(r'<member\b[^>]*>')
MEMBER_TYPE_RE = re.compile(r'\btype="(node|way|relation)"')
MEMBER_REF_RE = re.compile(r'(\bref=")(-?\d+)(")')


def elements(path):
    """Yields (kind, text) for every node, way and relation of a file whose elements
    each start on a line of their own."""
    kind = None
    lines = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            stripped = line.lstrip()
            if kind is None:
                for candidate in ("node", "way", "relation"):
                    if stripped.startswith("<" + candidate) and stripped[len(candidate) + 1] in " \t>/":
                        if line.rstrip().endswith("/>"):
                            yield candidate, line
                        else:
                            kind = candidate
                            lines = [line]
                        break
            else:
                lines.append(line)
                if stripped.startswith("</" + kind + ">"):
                    yield kind, "".join(lines)
                    kind = None


def shifted(text, copy):
    steps = {"node": NODE_STEP * copy, "way": WAY_STEP * copy, "relation": RELATION_STEP * copy}

    def offset_id(match, step):
        return match.group(1) + str(int(match.group(2)) + step) + match.group(3)

    def offset_member(match):
        member = match.group(0)
        kind = MEMBER_TYPE_RE.search(member)
        if not kind:
            return member
        return MEMBER_REF_RE.sub(lambda m: offset_id(m, steps[kind.group(1)]), member, count=1)

    def shift_lon(match):
        lon = float(match.group(2)) + SHIFT_DEGREES * copy
        return match.group(1) + ("%.7f" % lon) + match.group(3)

    kind = text.lstrip()[1:].split(None, 1)[0].rstrip("/>")
    text = ID_RE.sub(lambda m: offset_id(m, steps[kind]), text, count=1)
    if kind == "node":
        return LON_RE.sub(shift_lon, text, count=1)
    if kind == "way":
        return ND_RE.sub(lambda m: offset_id(m, steps["node"]), text)
    return MEMBER_RE.sub(offset_member, text)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--size-mb", type=float, default=90)
    parser.add_argument("--data", default=os.path.join(here, "..", "..", "shared", "data", "osm"))
    args = parser.parse_args()

    sources = sorted(os.path.join(args.data, name) for name in os.listdir(args.data) if name.endswith(".osm"))
    if not sources:
        sys.exit("no .osm files in " + args.data)
    by_kind = {"node": [], "way": [], "relation": []}
    for number, path in enumerate(sources):
        for kind, text in elements(path):
            by_kind[kind].append((number, text if text.endswith("\n") else text + "\n"))
    one_copy = sum(len(t.encode("utf-8")) for texts in by_kind.values() for _, t in texts)
    copies = max(1, -(-int(args.size_mb * 10**6) // one_copy))
    if copies * len(sources) > MAX_COPIES:
        sys.exit("too many copies asked for: relation identifiers would pass 2^32")

    with open(args.output, "w", encoding="utf-8") as out:
        out.write("<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\" generator=\"make_large_osm\">\n")
        for kind in ("node", "way", "relation"):
            for copy in range(copies):
                for number, text in by_kind[kind]:
                    k = copy * len(sources) + number
                    out.write(shifted(text, k) if k else text)
        out.write("</osm>\n")
    print("%s: %d copies of %d files, %.1f MB" % (args.output, copies, len(sources), os.path.getsize(args.output) / 1e6))


if __name__ == "__main__":
    main()
