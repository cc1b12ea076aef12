#!/usr/bin/env python3
"""Writes an OpenStreetMap XML file of a square street grid: n x n junctions 100 m apart,
joined by two-way residential streets, one way per row and per column of junctions (every
fifth street a secondary road, so that the grid has faster roads to route over, as a town
does). The grid's south-west corner lies at 11.0 E, 48.0 N.

    bench/street_grid_osm.py N OUTPUT

Write the output outside the source tree (for example under /tmp)."""

import math
import sys

SPACING_METRES = 100.0
WEST, SOUTH = 11.0, 48.0


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    n = int(sys.argv[1])
    if n < 2:
        sys.exit("N must be at least 2")
    dlat = SPACING_METRES / 111320.0
    dlon = dlat / math.cos(math.radians(SOUTH))
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<osm version="0.6" generator="street_grid_osm">\n')
        out.write('  <bounds minlat="%.7f" minlon="%.7f" maxlat="%.7f" maxlon="%.7f"/>\n'
                  % (SOUTH, WEST, SOUTH + (n - 1) * dlat, WEST + (n - 1) * dlon))
        for row in range(n):
            for column in range(n):
                out.write('  <node id="%d" version="1" lat="%.7f" lon="%.7f"/>\n'
                          % (row * n + column + 1, SOUTH + row * dlat, WEST + column * dlon))
        way = 1
        for across in (False, True):
            for line in range(n):
                kind = "secondary" if line % 5 == 0 else "residential"
                out.write('  <way id="%d" version="1">\n' % way)
                for step in range(n):
                    node = (step * n + line if across else line * n + step) + 1
                    out.write('    <nd ref="%d"/>\n' % node)
                out.write('    <tag k="highway" v="%s"/>\n    <tag k="name" v="%s %d"/>\n  </way>\n'
                          % (kind, "Column" if across else "Row", line))
                way += 1
        out.write("</osm>\n")


if __name__ == "__main__":
    main()
