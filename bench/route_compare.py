#!/usr/bin/env python3
"""The A* router (route_bench) against routino-router on 100 random pairs of points on the
Monaco map, one process per route for each, so that both pay for opening their data:

- time: route_bench's wall time over routino-router's, per route (shortest car routes),
  also less route_bench's start-up (loading its libraries and opening the map), which
  dominates on a map this small;
- length: our route's length over the geodesic length of routino's route line;
- settled nodes: the nodes A* takes from its open set over those of the same search
  without its heuristic (-dijkstra), for shortest and for fastest car routes.

Routino's waypoints, snapped to its roads, serve both routers. Ratios are given as median,
mean and the 10th and 90th percentiles.

    bench/route_compare.py [build directory] [.osm file] [pairs]

The build directory defaults to ./build (skelbor and bench/route_bench must be built), the
file to the Monaco extract of the shared sample data. Needs routino (planetsplitter,
routino-router).
"""

import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import routino_peer  # noqa: E402


def summary(name, values):
    if not values:
        print("%-34s no routes" % name)
        return
    values = sorted(values)
    pick = lambda q: values[min(len(values) - 1, int(q * len(values)))]
    print("%-34s median %.3f  mean %.3f  p10 %.3f  p90 %.3f  (%d routes)" %
          (name, statistics.median(values), statistics.mean(values), pick(0.1), pick(0.9), len(values)))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build")
    osm = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "..", "shared", "data", "osm",
                                                             "monaco-2021-04-21.osm")
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    skelbor = os.path.join(build, "skelbor")
    route_bench = os.path.join(build, "bench", "route_bench")
    missing = routino_peer.missing_tools() + [p for p in (skelbor, route_bench, osm) if not os.path.exists(p)]
    if missing:
        print("missing: " + ", ".join(missing), file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as work:
        map_file = os.path.join(work, "monaco.qvf1")
        subprocess.run([skelbor, osm, map_file], check=True, stderr=subprocess.DEVNULL)
        database = os.path.join(work, "routino")
        routino_peer.build_routino_database(osm, database)
        shortest = os.path.join(work, "car-shortest.xml")
        routino_peer.shortest_profile(route_bench, map_file, "car", shortest)

        times, lengths, same_road_lengths, steps_shortest, steps_fastest = [], [], [], [], []
        ours_seconds, theirs_seconds = [], []
        routed = 0
        for start, end in routino_peer.random_pairs(count, seed=2026):
            theirs = routino_peer.routino_route(database, "motorcar", start, end)
            if theirs is None:
                continue
            (lat1, lon1), (lat2, lon2) = theirs[0][0], theirs[0][-1]
            a, b = (lon1, lat1), (lon2, lat2)
            ours, status = routino_peer.our_route(route_bench, map_file, shortest, a, b)
            if ours is None:
                continue
            stats, seconds = routino_peer.our_stats(route_bench, map_file, shortest, a, b)
            plain, _ = routino_peer.our_stats(route_bench, map_file, shortest, a, b, ["-dijkstra"])
            fast, _ = routino_peer.our_stats(route_bench, map_file, "car", a, b)
            fast_plain, _ = routino_peer.our_stats(route_bench, map_file, "car", a, b, ["-dijkstra"])
            if stats is None or plain is None:
                continue
            routed += 1
            ours_seconds.append(seconds)
            theirs_seconds.append(theirs[1])
            times.append(seconds / theirs[1])
            length = routino_peer.line_length(theirs[0])
            if length > 0:
                lengths.append(ours[0] / length)
                if routino_peer.same_roads(ours[1], theirs[0]):
                    same_road_lengths.append(ours[0] / length)
            steps_shortest.append(stats["steps"] / plain["steps"])
            if fast and fast_plain:
                steps_fastest.append(fast["steps"] / fast_plain["steps"])
        # The cost of starting route_bench and opening the map, without routing: a saved
        # route read back, at its fastest of ten runs.
        saved = os.path.join(work, "route.xml")
        start, end = routino_peer.MONACO_ROUTE
        with open(saved, "w", encoding="utf-8") as f:
            subprocess.run([route_bench, "-output=xml", map_file, "%.7f,%.7f" % start, "%.7f,%.7f" % end],
                           stdout=f, check=True)
        baseline = min(routino_peer.timed([route_bench, "-read=" + saved, map_file]) for _ in range(10))
        print("%d of %d random pairs routed by both" % (routed, count))
        print("route_bench without routing (start, open the map, read a route): %.3f s" % baseline)
        summary("seconds per route, route_bench", ours_seconds)
        summary("seconds per route, routino", theirs_seconds)
        summary("time ratio (ours / routino)", times)
        summary("time ratio less start-up", [max(o - baseline, 0) / t for o, t in zip(ours_seconds, theirs_seconds)])
        summary("length ratio, all routes", lengths)
        summary("length ratio, same roads", same_road_lengths)
        summary("settled nodes A* / Dijkstra, shortest", steps_shortest)
        summary("settled nodes A* / Dijkstra, fastest", steps_fastest)
    return 0


if __name__ == "__main__":
    sys.exit(main())
