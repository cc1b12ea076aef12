#!/usr/bin/python3
"""Checks the picture of the Monaco extract drawn by draw_bench with the test style.

    draw_monaco_check.py skelbor draw_bench monaco.osm [work folder]

Compiles the extract (skelbor -route=no), draws the whole map twice and at night, and checks:
the PNG file passes pngcheck and opens in Pillow at 1024 x 768; both runs give the same bytes;
at least 90 % of the points sampled along the road centre lines of the .osm (projected into
the picture with the view draw_bench reports) fall on pixels unlike the land colour; the
night picture is darker. Exits 77 (skipped) when the extract or Pillow is missing.
"""
import math
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

SKIP = 77
LAND = (242, 239, 233)  # KTestLand of the test style
ROAD_TYPES = {
    'motorway', 'motorway_link', 'trunk', 'trunk_link', 'primary', 'primary_link', 'secondary',
    'secondary_link', 'tertiary', 'tertiary_link', 'residential', 'road', 'unclassified', 'living_street',
    'service', 'pedestrian', 'track'}


def mercator(lon, lat):
    r = 6378137.0
    return r * math.radians(lon), r * math.log(math.tan(math.pi / 4 + math.radians(lat) / 2))


def road_samples(osm):
    """Points every few metres along the centre lines of drawn roads that are not tunnels."""
    nodes = {}
    samples = []
    for _, element in ElementTree.iterparse(osm, events=('end',)):
        if element.tag == 'node':
            nodes[element.get('id')] = (float(element.get('lon')), float(element.get('lat')))
        elif element.tag == 'way':
            tags = {t.get('k'): t.get('v') for t in element.findall('tag')}
            if tags.get('highway') in ROAD_TYPES and tags.get('tunnel') is None and tags.get('layer', '0') == '0':
                points = [nodes[n.get('ref')] for n in element.findall('nd') if n.get('ref') in nodes]
                for a, b in zip(points, points[1:]):
                    samples.append(((a[0] + b[0]) / 2, (a[1] + b[1]) / 2))
            element.clear()
    return samples


def run(command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit('%s failed (%d): %s' % (command[0], result.returncode, result.stderr.strip()))
    return result.stdout


def main():
    skelbor, draw_bench, osm = sys.argv[1:4]
    if not os.path.exists(osm):
        print('skipped: %s not found' % osm)
        return SKIP
    try:
        from PIL import Image, ImageStat
    except ImportError:
        print('skipped: Pillow (python3-pil) not installed')
        return SKIP
    work = sys.argv[4] if len(sys.argv) > 4 else tempfile.mkdtemp(prefix='draw_monaco_')
    os.makedirs(work, exist_ok=True)
    qvf = os.path.join(work, 'monaco.qvf1')
    run([skelbor, '-route=no', osm, qvf])
    pictures = [os.path.join(work, name) for name in ('monaco.png', 'monaco2.png', 'monaco-night.png')]
    output = run([draw_bench, qvf, pictures[0]])
    run([draw_bench, qvf, pictures[1]])
    run([draw_bench, '-night', qvf, pictures[2]])
    run(['pngcheck', '-q', pictures[0]])
    with open(pictures[0], 'rb') as a, open(pictures[1], 'rb') as b:
        if a.read() != b.read():
            sys.exit('two runs gave different pictures')

    image = Image.open(pictures[0]).convert('RGB')
    if image.size != (1024, 768):
        sys.exit('picture size %s' % (image.size,))
    view = [line for line in output.splitlines() if line.startswith('view: ')][0]
    west, south, east, north = (float(v) for v in view[6:].split(','))
    x0, y0 = mercator(west, south)
    x1, y1 = mercator(east, north)
    on_road = total = 0
    for lon, lat in road_samples(osm):
        x, y = mercator(lon, lat)
        px = int((x - x0) / (x1 - x0) * 1024)
        py = int((y1 - y) / (y1 - y0) * 768)
        if not (0 <= px < 1024 and 0 <= py < 768):
            continue
        total += 1
        pixel = image.getpixel((px, py))
        if sum(abs(p - q) for p, q in zip(pixel, LAND)) > 12:
            on_road += 1
    share = on_road / total if total else 0
    print('road samples on road pixels: %d of %d (%.1f %%)' % (on_road, total, 100 * share))
    if total < 100 or share < 0.9:
        sys.exit('too few road samples fall on drawn roads')

    # Failures: the result code as status, "error: " on standard error, no output file.
    failed = os.path.join(work, 'failed.png')
    for arguments, code in (([os.path.join(work, 'missing.qvf1')], 63), ([osm], 11), (['-size=0,5', qvf], 15),
                            (['-extent=1,2,3', qvf], 15), (['-scale=x', qvf], 15), (['-bogus', qvf], 15)):
        result = subprocess.run([draw_bench] + arguments + [failed], capture_output=True, text=True)
        if result.returncode != code or not result.stderr.startswith('error: ') or os.path.exists(failed):
            sys.exit('%s: status %d, %r' % (arguments, result.returncode, result.stderr))

    day = ImageStat.Stat(image.convert('L')).mean[0]
    night = ImageStat.Stat(Image.open(pictures[2]).convert('L')).mean[0]
    print('mean grey: day %.1f, night %.1f' % (day, night))
    if not night < day:
        sys.exit('the night picture is not darker')
    return 0


if __name__ == '__main__':
    sys.exit(main())
