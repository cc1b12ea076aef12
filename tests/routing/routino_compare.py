#!/usr/bin/env python3
"""Shortest car and walking routes on the Monaco map against routino's on the same .osm file:
where both follow the same roads, our route's length lies within 3% of the geodesic length
of routino's route line.

    routino_compare.py <skelbor> <route_bench> <monaco.osm>

Exits 77 (skipped) when routino or the extract is missing.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import routino_peer  # noqa: E402

# (our profile, routino transport, pairs tried)
PROFILES = (("car", "motorcar", 30), ("walk", "foot", 90))
# Routes both routers find along the same roads, at least, per profile.
MIN_COMPARED = 5
TOLERANCE = 0.03
# Shorter routes are left out: a few metres of difference where the routes join the roads
# would count for more than the tolerance.
MIN_LENGTH = 400


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    skelbor, route_bench, osm = sys.argv[1:]
    missing = routino_peer.missing_tools()
    if missing:
        print("skipped: not installed: " + ", ".join(missing))
        return 77
    if not os.path.exists(osm):
        print("skipped: %s not found" % osm)
        return 77
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        map_file = os.path.join(work, "monaco.qvf1")
        if subprocess.run([skelbor, osm, map_file], stderr=subprocess.DEVNULL).returncode != 0:
            print("skelbor failed")
            return 1
        database = os.path.join(work, "routino")
        routino_peer.build_routino_database(osm, database)
        for profile, transport, count in PROFILES:
            profile_file = os.path.join(work, profile + "-shortest.xml")
            routino_peer.shortest_profile(route_bench, map_file, profile, profile_file)
            compared = 0
            for k, (start, end) in enumerate(routino_peer.random_pairs(count, seed=len(profile))):
                # Routino's waypoints on its roads serve both routers: both start on a road.
                theirs = routino_peer.routino_route(database, transport, start, end)
                if theirs is None:
                    continue
                (lat1, lon1), (lat2, lon2) = theirs[0][0], theirs[0][-1]
                ours, _ = routino_peer.our_route(route_bench, map_file, profile_file, (lon1, lat1), (lon2, lat2))
                if ours is None:
                    continue
                distance, points, _ = ours
                if distance < MIN_LENGTH or not routino_peer.same_roads(points, theirs[0]):
                    continue
                compared += 1
                length = routino_peer.line_length(theirs[0])
                ratio = distance / length
                verdict = "ok" if abs(ratio - 1) <= TOLERANCE else "FAIL"
                if verdict != "ok":
                    failures += 1
                print("%s pair %2d: ours %7.1f m, routino line %7.1f m, ratio %.4f %s" %
                      (profile, k, distance, length, ratio, verdict))
            print("%s: %d routes along the same roads" % (profile, compared))
            if compared < MIN_COMPARED:
                print("FAIL: fewer than %d %s routes to compare" % (MIN_COMPARED, profile))
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
