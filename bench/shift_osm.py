#!/usr/bin/env python3
"""Writes a copy of an OpenStreetMap XML file with every longitude moved east by a number of
degrees (nodes and bounds), so that a small extract can be made to straddle a line of the
degree grid: the tiled route data of skelbor is then spread over two tile maps.

Usage: shift_osm.py <input.osm> <output.osm> <degrees east>
"""

import re
import sys

LON = re.compile(r'\b(lon|minlon|maxlon)="(-?[0-9.]+)"')


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    shift = float(argv[3])

    def moved(match):
        return '%s="%.7f"' % (match.group(1), float(match.group(2)) + shift)

    with open(argv[1], encoding="utf-8") as source, open(argv[2], "w", encoding="utf-8") as target:
        for line in source:
            target.write(LON.sub(moved, line))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
