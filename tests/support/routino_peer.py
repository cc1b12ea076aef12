"""Routes of the peer router routino beside the project's route_bench, for the comparison
test (tests/routing/routino_compare.py) and the benchmark (bench/route_compare.py).

Routino's database is built by planetsplitter from the same .osm file the map is compiled
from; its routes are read from the "all points" text output. Our routes come from
route_bench as route XML. Lengths are geodesic on the WGS 84 ellipsoid (Vincenty's inverse
formula), since routino's own segment distances run about 5% short.
"""

import math
import os
import random
import re
import shutil
import subprocess
import time
import xml.etree.ElementTree as ET

TAGGING = "/usr/share/routino/tagging.xml"

# Waypoints are drawn from this box: the built-up part of Monaco.
MONACO_BOX = (7.4090, 43.7250, 7.4390, 43.7500)


def missing_tools():
    """The names of the peer tools that are not installed."""
    return [t for t in ("planetsplitter", "routino-router") if shutil.which(t) is None] + (
        [] if os.path.exists(TAGGING) else [TAGGING])


def geodesic_distance(lat1, lon1, lat2, lon2):
    """Metres between two points on the WGS 84 ellipsoid (Vincenty's inverse formula)."""
    a = 6378137.0
    f = 1 / 298.257223563
    b = a * (1 - f)
    if lat1 == lat2 and lon1 == lon2:
        return 0.0
    L = math.radians(lon2 - lon1)
    U1 = math.atan((1 - f) * math.tan(math.radians(lat1)))
    U2 = math.atan((1 - f) * math.tan(math.radians(lat2)))
    sinU1, cosU1, sinU2, cosU2 = math.sin(U1), math.cos(U1), math.sin(U2), math.cos(U2)
    lam = L
    for _ in range(200):
        sinLam, cosLam = math.sin(lam), math.cos(lam)
        sinSigma = math.hypot(cosU2 * sinLam, cosU1 * sinU2 - sinU1 * cosU2 * cosLam)
        if sinSigma == 0:
            return 0.0
        cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLam
        sigma = math.atan2(sinSigma, cosSigma)
        sinAlpha = cosU1 * cosU2 * sinLam / sinSigma
        cos2Alpha = 1 - sinAlpha * sinAlpha
        cos2SigmaM = cosSigma - 2 * sinU1 * sinU2 / cos2Alpha if cos2Alpha else 0.0
        C = f / 16 * cos2Alpha * (4 + f * (4 - 3 * cos2Alpha))
        previous = lam
        lam = L + (1 - C) * f * sinAlpha * (
            sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)))
        if abs(lam - previous) < 1e-12:
            break
    u2 = cos2Alpha * (a * a - b * b) / (b * b)
    A = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)))
    B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)))
    deltaSigma = B * sinSigma * (cos2SigmaM + B / 4 * (
        cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM) -
        B / 6 * cos2SigmaM * (-3 + 4 * sinSigma * sinSigma) * (-3 + 4 * cos2SigmaM * cos2SigmaM)))
    return b * A * (sigma - deltaSigma)


def line_length(points):
    """Geodesic length in metres of a line of (lat, lon) points."""
    return sum(geodesic_distance(p[0], p[1], q[0], q[1]) for p, q in zip(points, points[1:]))


def _local(points, lat0):
    """(lat, lon) points as local metres (equirectangular about lat0): good to a fraction of a
    per cent over a few kilometres, enough to tell whether two lines follow the same roads."""
    k = math.cos(math.radians(lat0))
    return [(lon * 111319.49 * k, lat * 110946.0) for lat, lon in points]


def _distance_to_line(p, line):
    best = float("inf")
    for a, b in zip(line, line[1:]):
        dx, dy = b[0] - a[0], b[1] - a[1]
        n = dx * dx + dy * dy
        t = 0.0 if n == 0 else max(0.0, min(1.0, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / n))
        best = min(best, math.hypot(a[0] + t * dx - p[0], a[1] + t * dy - p[1]))
    return best


def _densified(line, step):
    out = []
    for a, b in zip(line, line[1:]):
        n = max(1, int(math.hypot(b[0] - a[0], b[1] - a[1]) / step))
        out.extend((a[0] + (b[0] - a[0]) * i / n, a[1] + (b[1] - a[1]) * i / n) for i in range(n))
    out.append(line[-1])
    return out


def same_roads(ours, theirs, tolerance=12.0):
    """Whether two lines of (lat, lon) points follow the same roads: every point of each,
    taken every 10 metres, lies within tolerance metres of the other."""
    if len(ours) < 2 or len(theirs) < 2:
        return False
    lat0 = ours[0][0]
    a, b = _local(ours, lat0), _local(theirs, lat0)
    return all(_distance_to_line(p, b) <= tolerance for p in _densified(a, 10)) and all(
        _distance_to_line(p, a) <= tolerance for p in _densified(b, 10))


def build_routino_database(osm, folder):
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["planetsplitter", "--dir=" + folder, "--tagging=" + TAGGING, osm], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def routino_route(database, transport, start, end, shortest=True):
    """Routino's route between (lon, lat) points: (points as (lat, lon), seconds taken), or
    None when it finds none."""
    command = ["routino-router", "--dir=" + database, "--transport=" + transport,
               "--shortest" if shortest else "--quickest",
               "--lon1=%.7f" % start[0], "--lat1=%.7f" % start[1],
               "--lon2=%.7f" % end[0], "--lat2=%.7f" % end[1], "--output-text-all", "--output-stdout"]
    began = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    seconds = time.perf_counter() - began
    if done.returncode != 0:
        return None
    points = []
    for line in done.stdout.splitlines():
        if line.startswith("#") or not line.strip():
            continue
        fields = line.split()
        points.append((float(fields[0]), float(fields[1])))
    return (points, seconds) if len(points) >= 2 else None


# Two points on Monaco's roads: from the casino gardens to Fontvieille.
MONACO_ROUTE = ((7.4275, 43.7394), (7.4167, 43.7295))


def shortest_profile(route_bench, map_file, name, path):
    """Writes the built-in profile `name` with shortest routes as profile XML at path, taken
    from the route XML route_bench writes for a route on the Monaco map."""
    start, end = MONACO_ROUTE
    xml = subprocess.run([route_bench, "-profile=" + name, "-output=xml", map_file, "%.7f,%.7f" % start,
                          "%.7f,%.7f" % end], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    match = re.search(r"<GaldrimonRouteProfile .*?</GaldrimonRouteProfile>", xml, re.S)
    if not match:
        raise RuntimeError("route_bench wrote no profile")
    text = match.group(0).replace("shortest='false'", "shortest='true'", 1)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text + "\n")


def our_route(route_bench, map_file, profile, start, end, extra=()):
    """route_bench's route between (lon, lat) points: (distance in metres, points as
    (lat, lon), seconds taken), or None with the exit status when it finds none."""
    command = [route_bench, "-profile=" + profile, "-output=xml", *extra, map_file,
               "%.7f,%.7f" % start, "%.7f,%.7f" % end]
    began = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    seconds = time.perf_counter() - began
    if done.returncode != 0:
        return None, done.returncode
    root = ET.fromstring(done.stdout)
    points = [(float(p.get("lat")), float(p.get("lon"))) for p in root.iter("point")]
    return (float(root.get("distance")), points, seconds), 0


def our_stats(route_bench, map_file, profile, start, end, extra=()):
    """route_bench's figures as a dictionary of floats, and the seconds taken; None when it
    finds no route."""
    command = [route_bench, "-profile=" + profile, *extra, map_file, "%.7f,%.7f" % start, "%.7f,%.7f" % end]
    began = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    seconds = time.perf_counter() - began
    if done.returncode != 0:
        return None, seconds
    return {k: float(v) for k, v in (item.split("=") for item in done.stdout.split())}, seconds


def timed(command):
    """Wall seconds of a command run to its end (output discarded)."""
    began = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - began


def random_pairs(count, seed):
    rng = random.Random(seed)
    west, south, east, north = MONACO_BOX
    point = lambda: (rng.uniform(west, east), rng.uniform(south, north))
    return [(point(), point()) for _ in range(count)]
