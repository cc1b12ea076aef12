#!/usr/bin/env python3
"""Writes a copy of an OpenStreetMap XML file with every longitude moved east by a number of
degrees, and optionally every latitude moved north (nodes and bounds), so that a small extract
can be made to straddle a line or a corner of the degree grid: the tiled route data of skelbor
is then spread over two or four tile maps.

Usage: shift_osm.py <input.osm> <output.osm> <degrees east> [<degrees north>]
"""

import re
import sys

COORDINATE = re.compile(r'\b(lon|minlon|maxlon|lat|minlat|maxlat)="(-?[0-9.]+)"')


def main(argv):
    if len(argv) not in (4, 5):
        print(__doc__, file=sys.stderr)
        return 2
    east = float(argv[3])
    north = float(argv[4]) if len(argv) == 5 else 0.0

    def moved(match):
        shift = east if match.group(1).endswith("lon") else north
        return '%s="%.7f"' % (match.group(1), float(match.group(2)) + shift)

    with open(argv[1], encoding="utf-8") as source, open(argv[2], "w", encoding="utf-8") as target:
        for line in source:
            target.write(COORDINATE.sub(moved, line))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
