#!/usr/bin/python3
"""Times drawing the Monaco extract against Mapnik on the same data and area.

    draw_peer_mapnik.py [-magnification=M] [-style=styles/default.xml] [-shapefiles] [-buffer=PX] skelbor
                        draw_bench monaco.osm [work folder]

Our side: skelbor -route=no compiles the extract; draw_bench draws (buildings flat, as Mapnik
draws them) the 1024 x 768 picture of
the extract's bounds with the test style (median of repeated draws) and every 256-pixel web
tile of the bounds at zoom levels 13 to 17 through the tile server (median and 95th
percentile, and tiles per second; -magnification draws blocks of 2 x 2 or 4 x 4 tiles once
and cuts the tiles from them).

Mapnik's side (python3-mapnik, with GDAL's ogr2ogr): the extract converted once to a
GeoPackage in web Mercator, drawn through Mapnik's ogr input with a style that follows the
test style (same colours, same widths at each scale, casings under fills, and TextSymbolizers
in DejaVu Sans at the test style's sizes: place names at their points, street names along the
roads, water and area names inside their areas; the shields of major roads are left out), for
the same picture and tiles. Converting the data is not timed; every render reads the layers
again, as every draw of ours reads the map file again.

With -style (the default sheet, styles/default.xml) our side draws with that sheet and
Mapnik's with a style that follows it (its colours for water, land uses, buildings, paths
and railways, roads cased by class at the sheet's widths from the zoom levels it shows
them at, and the names of places, streets, waters and areas at its sizes and zoom levels;
icons and house numbers are left out). The zoom levels of the tiles are then 12 to 17, and
the time of compiling the sheet for a tile at each of them (draw_bench) is set against
Mapnik's load_map of its style at that zoom level (median of repeated loads).

With -shapefiles Mapnik reads the same layers from ESRI shapefiles (ogr2ogr, indexed by
Mapnik's shapeindex) through its shape input instead of the GeoPackage.

Our tile server places the labels of a tile in a view grown by 128 pixels on each side
(CTileServer::LabelMargin), so that a name crossing a tile edge is placed by both tiles and
drawn whole. Mapnik's maps place labels only inside the tile unless their buffer_size says
otherwise (0 by default), cutting names at tile edges and doing less work. Labelled tiles
are therefore timed on Mapnik's side twice: with buffer_size 0 and with the same margin as
ours (-buffer, 128 by default, for 256-pixel tiles); the second is the like-for-like
comparison, summed up at the end. Unlabelled tiles and the picture have no margin on either
side and are drawn with buffer_size 0.

Both sides are timed with labels and without (draw_bench -labels=no). Prints the figures,
their ratios (Mapnik time / ours, and ours / Mapnik for tiles) and the share of the time
that labels take. Also writes
both unlabelled pictures side by side and the intersection over union of their road and area
masks (pixels in the style's road colours, and in its area colours: woods, parks, water and
buildings).
"""
import math
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

REPEAT = 20
ZOOMS = (13, 14, 15, 16, 17)
# Set by -style: our side draws with that sheet, Mapnik's with the style following the default sheet.
DEFAULT_SHEET = False
# Set by -shapefiles: Mapnik reads shapefiles (one per table, in the folder named instead of
# the GeoPackage) through its shape input.
SHAPEFILES = False
# Mapnik's buffer_size for labelled tiles in the like-for-like comparison: the label margin of
# our tile server for 256-pixel tiles (CTileServer::KLabelMargin).
LABEL_BUFFER = 128
EARTH = 40075016.68557849
MERCATOR = ('+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m '
            '+nadgrids=@null +wktext +no_defs')


def run(command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit('%s failed (%d): %s' % (command[0], result.returncode, result.stderr.strip()))
    return result.stdout


def mercator(lon, lat):
    r = 6378137.0
    return r * math.radians(lon), r * math.log(math.tan(math.pi / 4 + math.radians(lat) / 2))


def tile_range(west, south, east, north, zoom):
    n = 2 ** zoom

    def tile(lon, lat):
        x = int((lon + 180) / 360 * n)
        y = int((1 - math.asinh(math.tan(math.radians(lat))) / math.pi) / 2 * n)
        return x, y

    (x0, y0), (x1, y1) = tile(west, north), tile(east, south)
    return [(x, y) for y in range(y0, y1 + 1) for x in range(x0, x1 + 1)]


def tile_box(x, y, zoom):
    size = EARTH / 2 ** zoom
    west = -EARTH / 2 + x * size
    north = EARTH / 2 - y * size
    return west, north - size, west + size, north


def percentile(values, q):
    values = sorted(values)
    rank = max(1, math.ceil(q * len(values)))
    return values[min(len(values), rank) - 1]


# --- The test style, in Mapnik terms -------------------------------------------------------

def rgb(value):
    """A TColor (alpha, blue, green, red from the top byte) as a Mapnik colour."""
    return '#%02x%02x%02x' % (value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF)


SEA, LAND, WOOD, PARK = 0xFFDFD3AA, 0xFFE9EFF2, 0xFF9ED1AD, 0xFFCCFAC8
BUILDING, BUILDING_BORDER = 0xFFC9D0D9, 0xFFABB6C4
ROADS = [  # class, metres, minimum pixels, fill, border, highway values
    ('minor', 6, 2, 0xFFFFFFFF, 0xFF999999,
     'residential road unclassified living_street mini_roundabout turning_circle track service pedestrian path'),
    ('mid', 9, 3, 0xFFBFFAF7, 0xFF6EA0A0, 'secondary secondary_link tertiary tertiary_link'),
    ('major', 12, 4, 0xFFA4D6FC, 0xFF3282C8, 'motorway motorway_link trunk trunk_link primary primary_link'),
]
PATH, RAILWAY = 0xFF7280FA, 0xFF707070


def blend(a, b, weight):
    """TColor::BlendWeighted on the colour channels."""
    out = 0xFF000000
    for shift in (0, 8, 16):
        x, y = (a >> shift) & 0xFF, (b >> shift) & 0xFF
        out |= int(round(x + (y - x) * weight / 255)) << shift
    return out


def in_filter(field, values):
    return '(' + ' or '.join("[%s] = '%s'" % (field, v) for v in values.split()) + ')'


def settled(fill_color, border_color, width):
    """The fill colour and border width of a road after the style's thin-line rule."""
    border = max(0.75, width * 0.12)
    if not (width >= 2 and border >= 0.5 and width >= 3 * border):
        return blend(fill_color, border_color, 85), 0
    return fill_color, border


def xml_escape(text):
    return text.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;').replace('"', '&quot;')


def text(size, color, placement, bold=False, italic=False):
    """A TextSymbolizer of the name in DejaVu Sans with the test style's white glow."""
    face = 'DejaVu Sans ' + ('Bold' if bold else 'Oblique' if italic else 'Book')
    return ('<TextSymbolizer face-name="%s" size="%g" fill="%s" halo-fill="rgba(255,255,255,0.75)" '
            'halo-radius="1" placement="%s" allow-overlap="false">[name]</TextSymbolizer>' %
            (face, size, rgb(color), placement))


PLACE_TEXT, STREET_TEXT, WATER_TEXT, AREA_TEXT = 0xFF202020, 0xFF404040, 0xFFB05020, 0xFF306030


class MapStyles:
    """The styles of a Mapnik map, each with its layer reading one table of the GeoPackage."""

    def __init__(self, gpkg):
        self.gpkg = gpkg
        self.styles, self.layers = [], []

    def add(self, name, table, rules):
        """A style of (filter, symbolizers) rules and its layer over the table."""
        text = ['<Style name="%s">' % name]
        for filter_text, symbolizers in rules:
            text.append('<Rule>')
            if filter_text:
                text.append('<Filter>%s</Filter>' % xml_escape(filter_text))
            text.extend(symbolizers)
            text.append('</Rule>')
        text.append('</Style>')
        self.styles.append(''.join(text))
        if SHAPEFILES:
            source = ('<Parameter name="type">shape</Parameter><Parameter name="file">%s</Parameter>'
                      '<Parameter name="encoding">utf-8</Parameter>' %
                      xml_escape(os.path.join(self.gpkg, table + '.shp')))
        else:
            source = ('<Parameter name="type">ogr</Parameter><Parameter name="file">%s</Parameter>'
                      '<Parameter name="layer">%s</Parameter>' % (xml_escape(self.gpkg), table))
        self.layers.append('<Layer name="%s" srs="%s"><StyleName>%s</StyleName><Datasource>%s</Datasource></Layer>' %
                           (name, MERCATOR, name, source))

    def map_xml(self, background):
        """The map's XML on the background colour."""
        return '<Map srs="%s" background-color="%s">%s%s</Map>' % (MERCATOR, rgb(background), ''.join(self.styles),
                                                                    ''.join(self.layers))


def fill(color):
    return '<PolygonSymbolizer fill="%s"/>' % rgb(color)


def make_map(mapnik, gpkg, width, height, pixels_per_metre, labels=False):
    """The Mapnik map of the test style at a scale (or, with -style, of the style following
    the default sheet), written as Mapnik XML and loaded."""
    if DEFAULT_SHEET:
        m = mapnik.Map(width, height)
        mapnik.load_map_from_string(m, default_map_xml(gpkg, pixels_per_metre, zoom_of(pixels_per_metre), labels))
        return m
    def w(metres, minimum):
        return max(minimum, metres * pixels_per_metre)

    styles = MapStyles(gpkg)
    add = styles.add

    def line(color, width, dashes=None, cap='round', offset=0):
        extra = ''
        if dashes:
            extra += ' stroke-dasharray="%s"' % ','.join('%g' % d for d in dashes)
        if offset:
            extra += ' offset="%g"' % offset
        return ('<LineSymbolizer stroke="%s" stroke-width="%g" stroke-linecap="%s" stroke-linejoin="round"%s/>' %
                (rgb(color), width, cap, extra))

    # Roads by level as the drawing pass orders them: those below ground before everything
    # (so that areas cover them), those above after everything; within a level all casings
    # under all fills. Tunnels are faded and dashed without casing; bridges get their sides.
    tunnel = "([tunnel] != '' and [tunnel] != 'no')"
    bridge = "([bridge] != '' and [bridge] != 'no')"
    levels = {'below': in_filter('layer', '-1 -2 -3 -4 -5'), 'above': in_filter('layer', '1 2 3 4 5')}
    levels['ground'] = 'not (%s) and not (%s)' % (levels['below'], levels['above'])

    def add_roads(level):
        casings, fills = [], []
        for name, metres, minimum, fill_color, border_color, values in ROADS:
            width = w(metres, minimum)
            fill_color, border = settled(fill_color, border_color, width)
            selection = '(%s) and (%s)' % (in_filter('highway', values), levels[level])
            if border:
                casings.append(('%s and not %s' % (selection, tunnel), [line(border_color, width)]))
            fills.append(('%s and not %s' % (selection, tunnel), [line(fill_color, width - 2 * border)]))
            fills.append(('%s and %s' % (selection, tunnel),
                          [line(blend(fill_color, 0xFFFFFFFF, 128), width - 2 * border, (width, 0.5 * width),
                                'butt')]))
            fills.append(('%s and %s and not %s' % (selection, bridge, tunnel),
                          [line(0xFF000000, 1.5, offset=o) for o in (-(width + 4) / 2, (width + 4) / 2)]))
        add('road-casings-' + level, 'lines', casings)
        add('road-fills-' + level, 'lines', fills)

    wood = "[natural] = 'wood' or [landuse] = 'forest' or [landuse] = 'conservation' or [landuse] = 'farmland'"
    water = ("[natural] = 'water' or [natural] = 'bay' or [natural] = 'strait' or [landuse] = 'reservoir' or "
             "[other_tags].match('.*\"waterway\"=>\"(riverbank|dock)\".*')")
    park = ("[landuse] != '' or " + in_filter('leisure', 'common dog_park garden golf_course marina park') +
            " or " + in_filter('natural', 'bare_rock beach fell grassland heath marsh mud reef rock sand scree scrub'))
    add_roads('below')
    add('land-major', 'multipolygons', [(wood, [fill(WOOD)])])
    add('land-minor', 'multipolygons', [('not (%s) and not (%s) and (%s)' % (wood, water, park), [fill(PARK)])])
    add('water', 'multipolygons', [(water, [fill(SEA)])])
    add('waterways', 'lines', [("[waterway] = 'river' or [waterway] = 'canal'", [line(SEA, w(8, 2))]),
                               (in_filter('waterway', 'stream drain ditch'), [line(SEA, w(3, 1))])])
    add('buildings', 'multipolygons', [("[building] != ''", [fill(BUILDING), line(BUILDING_BORDER, 1)])])
    add('railway', 'lines', [("[railway] != ''", [line(RAILWAY, w(3, 1.5))])])
    path = w(2, 1.5)
    add('paths', 'lines', [(in_filter('highway', 'footway bridleway cycleway steps'),
                            [line(PATH, path, (2 * path, 1.5 * path), 'butt')])])
    add_roads('ground')
    add_roads('above')
    if labels:
        # In the test style's order of placing: places, streets from major to minor, waters,
        # areas.
        named = "[name] != ''"
        add('place-labels', 'points',
            [("%s and ([place] = 'city')" % named, [text(16, PLACE_TEXT, 'point', bold=True)]),
             ("%s and ([place] = 'town')" % named, [text(12, PLACE_TEXT, 'point', bold=True)]),
             ("%s and [place] != '' and [place] != 'city' and [place] != 'town'" % named,
              [text(10, PLACE_TEXT, 'point')])])
        add('street-labels', 'lines',
            [('%s and %s' % (named, in_filter('highway', values)), [text(size, STREET_TEXT, 'line')])
             for (_, _, _, _, _, values), size in reversed(list(zip(ROADS, (9, 10, 11))))])
        add('water-labels', 'multipolygons', [('%s and (%s)' % (named, water), [text(10, WATER_TEXT, 'interior',
                                                                                    italic=True)])])
        add('waterway-labels', 'lines', [("%s and [waterway] != ''" % named, [text(10, WATER_TEXT, 'line',
                                                                                 italic=True)])])
        add('area-labels', 'multipolygons',
            [('%s and ((%s) or (%s))' % (named, wood, park), [text(10, AREA_TEXT, 'interior', italic=True)])])

    xml = styles.map_xml(LAND)
    m = mapnik.Map(width, height)
    mapnik.load_map_from_string(m, xml)
    return m


# --- The default sheet, in Mapnik terms -----------------------------------------------------

def hex_rgb(text):
    """A sheet colour "#RRGGBB" as a TColor."""
    value = int(text[1:], 16)
    return 0xFF000000 | ((value & 0xFF) << 16) | (value & 0xFF00) | (value >> 16)


D_SEA, D_LAND, D_BUILDING, D_BUILDING_BORDER = (hex_rgb(c) for c in ('#AFCDE0', '#F1EEE7', '#D9D1C9', '#BDB2A7'))
D_WOOD, D_PARK, D_GRASS, D_LANDUSE = (hex_rgb(c) for c in ('#A9C996', '#C6E4B2', '#D3E8B9', '#E4E0D8'))
D_PATH, D_RAILWAY = hex_rgb('#D97C66'), hex_rgb('#8A8580')
D_ROADS = [  # class, metres, minimum pixels, fill, casing, from zoom, names from zoom, highway values
    ('minor', 6, 1.5, hex_rgb('#FFFFFF'), hex_rgb('#B7AFA5'), 12, 15, ROADS[0][5]),
    ('mid', 9, 2, hex_rgb('#FCEBB2'), hex_rgb('#C9A85C'), 9, 14, ROADS[1][5]),
    ('major', 12, 2.5, hex_rgb('#F6C18C'), hex_rgb('#B9733A'), 5, 12, ROADS[2][5]),
]
D_STREET_TEXT, D_PLACE_TEXT, D_TOWN_TEXT = hex_rgb('#2E2A26'), hex_rgb('#2B2B2B'), hex_rgb('#3A3A3A')
D_WATER_TEXT, D_AREA_TEXT = hex_rgb('#2F5F8A'), hex_rgb('#3D6B2E')


def default_settled(fill_color, casing, width):
    """The fill colour and casing width of a road of the sheet after the thin-line rule."""
    border = max(0.6, width * 0.14)
    if not (width >= 2 and border >= 0.5 and width >= 3 * border):
        return blend(fill_color, casing, 85), 0
    return fill_color, border


def default_map_xml(gpkg, pixels_per_metre, zoom, labels=False):
    """The Mapnik XML of a style following the default sheet at a zoom level."""
    def w(metres, minimum):
        return max(minimum, metres * pixels_per_metre)

    styles = MapStyles(gpkg)
    add = styles.add

    def line(color, width, dashes=None, cap='round'):
        extra = ' stroke-dasharray="%s"' % ','.join('%g' % d for d in dashes) if dashes else ''
        return ('<LineSymbolizer stroke="%s" stroke-width="%g" stroke-linecap="%s" stroke-linejoin="round"%s/>' %
                (rgb(color), width, cap, extra))

    def name_text(size, color, placement, bold=False, italic=False):
        face = 'DejaVu Sans ' + ('Bold' if bold else 'Oblique' if italic else 'Book')
        return ('<TextSymbolizer face-name="%s" size="%g" fill="%s" halo-fill="#ffffff" halo-radius="1.5" '
                'placement="%s" allow-overlap="false">[name]</TextSymbolizer>' % (face, size, rgb(color), placement))

    wood = "[natural] = 'wood' or [landuse] = 'forest'"
    water = ("[natural] = 'water' or [natural] = 'bay' or [landuse] = 'reservoir' or [leisure] = 'marina' or "
             "[other_tags].match('.*\"waterway\"=>\"(riverbank|dock)\".*')")
    park = in_filter('leisure', 'park garden common dog_park recreation_ground')
    grass = in_filter('landuse', 'grass meadow') + ' or ' + in_filter('natural', 'heath grassland')
    add('land', 'multipolygons', [('(%s)' % wood, [fill(D_WOOD)]),
                                  ('not (%s) and (%s)' % (wood, park), [fill(D_PARK)]),
                                  ('not (%s) and not (%s) and (%s)' % (wood, park, grass), [fill(D_GRASS)]),
                                  ("not (%s) and not (%s) and not (%s) and not (%s) and [landuse] != ''" %
                                   (wood, park, grass, water), [fill(D_LANDUSE)])])
    add('water', 'multipolygons', [(water, [fill(D_SEA)])])
    add('waterways', 'lines', [("[waterway] = 'river' or [waterway] = 'canal'", [line(D_SEA, w(12, 1.5))])] +
        ([(in_filter('waterway', 'stream drain ditch'), [line(D_SEA, w(3, 1))])] if zoom >= 12 else []))
    if zoom >= 14:
        add('buildings', 'multipolygons', [("[building] != ''", [fill(D_BUILDING), line(D_BUILDING_BORDER, 0.5)])])
    if zoom >= 8:
        add('railway', 'lines', [("[railway] != ''", [line(D_RAILWAY, w(2, 1.2))])])
    if zoom >= 14:
        path = w(1.2, 1)
        add('paths', 'lines', [(in_filter('highway', 'footway bridleway cycleway steps'),
                                [line(D_PATH, path, (2.5 * path, 1.5 * path), 'butt')])])
    casings, fills = [], []
    for name, metres, minimum, fill_color, casing, first, _, values in D_ROADS:
        if zoom < first:
            continue
        width = w(metres, minimum)
        fill_color, border = default_settled(fill_color, casing, width)
        if border:
            casings.append((in_filter('highway', values), [line(casing, width)]))
        fills.append((in_filter('highway', values), [line(fill_color, width - 2 * border)]))
    add('road-casings', 'lines', casings)
    add('road-fills', 'lines', fills)
    if labels:
        named = "[name] != ''"
        places = [("%s and ([place] = 'city' or [place] = 'town')" % named,
                   [name_text(13, D_PLACE_TEXT, 'point', bold=True)])] if zoom <= 17 else []
        if 12 <= zoom <= 19:
            places.append(("%s and [place] != '' and [place] != 'city' and [place] != 'town'" % named,
                           [name_text(11, D_TOWN_TEXT, 'point')]))
        add('place-labels', 'points', places)
        add('street-labels', 'lines',
            [('%s and %s' % (named, in_filter('highway', road[7])), [name_text(11, D_STREET_TEXT, 'line')])
             for road in reversed(D_ROADS) if zoom >= road[6]])
        if zoom >= 13:
            add('waterway-labels', 'lines', [("%s and [waterway] != ''" % named,
                                              [name_text(10, D_WATER_TEXT, 'line', italic=True)])])
        if zoom >= 15:
            add('area-labels', 'multipolygons',
                [('%s and ((%s) or (%s) or (%s))' % (named, wood, park, grass),
                  [name_text(10, D_AREA_TEXT, 'interior', italic=True)])])
    return styles.map_xml(D_LAND)


def zoom_of(pixels_per_metre):
    """The web zoom level of a scale given in pixels per metre (256-pixel tiles)."""
    return int(round(math.log2(pixels_per_metre * EARTH / 256)))


def time_mapnik(mapnik, gpkg, width, height, box, repeat, labels):
    pixels_per_metre = width / (box[2] - box[0])
    m = make_map(mapnik, gpkg, width, height, pixels_per_metre, labels)
    m.zoom_to_box(mapnik.Box2d(*box))
    image = mapnik.Image(width, height)
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        mapnik.render(m, image)
        times.append((time.perf_counter() - start) * 1000)
    return times, image


def masks(path, colours):
    from PIL import Image
    image = Image.open(path).convert('RGB')
    wanted = [((c & 0xFF), (c >> 8) & 0xFF, (c >> 16) & 0xFF) for c in colours]
    pixels = image.load()
    w, h = image.size
    return {(x, y) for y in range(h) for x in range(w)
            if any(sum(abs(p - q) for p, q in zip(pixels[x, y], c)) <= 24 for c in wanted)}


def iou(a, b):
    return len(a & b) / len(a | b) if a | b else 1.0


def main():
    global DEFAULT_SHEET, ZOOMS, SHAPEFILES, LABEL_BUFFER
    options = [a for a in sys.argv[1:] if a.startswith('-')]
    if '-shapefiles' in options:
        SHAPEFILES = True
        options.remove('-shapefiles')
    for option in [a for a in options if a.startswith('-buffer=')]:
        LABEL_BUFFER = int(option.split('=', 1)[1])
        if LABEL_BUFFER < 0:
            sys.exit('-buffer must be at least 0')
        options.remove(option)
    arguments = [a for a in sys.argv[1:] if not a.startswith('-')]
    if any(a.startswith('-style=') for a in options):
        DEFAULT_SHEET = True
        ZOOMS = (12, 13, 14, 15, 16, 17)
    skelbor, draw_bench, osm = arguments[0:3]
    work = arguments[3] if len(arguments) > 3 else tempfile.mkdtemp(prefix='draw_peer_')
    os.makedirs(work, exist_ok=True)
    import mapnik

    with open(osm, encoding='utf-8') as f:
        head = f.read(2000)
    bounds = {k: float(v) for k, v in re.findall(r'(min\w+|max\w+)="([-0-9.]+)"', head.split('<bounds', 1)[1].split('/>')[0])}
    west, south, east, north = bounds['minlon'], bounds['minlat'], bounds['maxlon'], bounds['maxlat']
    extent = '%.7f,%.7f,%.7f,%.7f' % (west, south, east, north)

    qvf = os.path.join(work, 'monaco.qvf1')
    run([skelbor, '-route=no', osm, qvf])
    ours = os.path.join(work, 'ours.png')
    picture_ours, tiles_ours, rates_ours = {}, {}, {}
    for labels in (False, True):
        output = run([draw_bench, '-flat', '-extent=' + extent, '-repeat=%d' % REPEAT,
                      '-tiles=' + ','.join(str(z) for z in ZOOMS), '-labels=' + ('yes' if labels else 'no'),
                      '-labellist=' + os.path.join(work, 'labels.txt')] + options + [
                      qvf, ours if not labels else os.path.join(work, 'ours-labels.png')])
        print('ours, labels %s:' % ('on' if labels else 'off'))
        print(output.strip())
        picture_ours[labels] = float(re.search(r'drawing time: ([0-9.]+) ms', output).group(1))
        tiles_ours[labels] = {int(z): (float(a), float(b)) for z, a, b in
                              re.findall(r'zoom (\d+): \d+ tiles, median ([0-9.]+) ms, p95 ([0-9.]+) ms', output)}
        rates_ours[labels] = {int(z): float(r) for z, r in
                              re.findall(r'zoom (\d+): .* ([0-9.]+) tiles/s', output)}
        view = [float(v) for v in re.search(r'view: (\S+)', output).group(1).split(',')]
        compiles_ours = {int(z): float(t) for z, t in re.findall(r'style compile zoom (\d+): ([0-9.]+) ms', output)}
    print('labels take %.0f%% of our picture time' %
          (100 * (picture_ours[True] - picture_ours[False]) / picture_ours[True]))

    # Named for its layers: points came with the labels.
    gpkg = os.path.join(work, 'monaco-points.gpkg')
    if not os.path.exists(gpkg):
        # GDAL's OSM reader configured to give lines their layer, tunnel and bridge tags as
        # columns, so that the style filters compare columns instead of searching text.
        with open('/usr/share/gdal/osmconf.ini', encoding='utf-8') as f:
            config = f.read()
        config = config.replace('attributes=name,highway,waterway,aerialway,barrier,man_made,railway',
                                'attributes=name,highway,waterway,aerialway,barrier,man_made,railway,layer,tunnel,bridge', 1)
        config_path = os.path.join(work, 'osmconf.ini')
        with open(config_path, 'w', encoding='utf-8') as f:
            f.write(config)
        subprocess.run(['ogr2ogr', '-f', 'GPKG', '-t_srs', 'EPSG:3857', gpkg, osm, 'points', 'lines', 'multipolygons'],
                       check=True, capture_output=True, env=dict(os.environ, OSM_CONFIG_FILE=config_path))
    if SHAPEFILES:
        # The same tables as shapefiles, each with Mapnik's spatial index beside it.
        folder = os.path.join(work, 'monaco-shapefiles')
        if not os.path.exists(os.path.join(folder, 'multipolygons.shp')):
            os.makedirs(folder, exist_ok=True)
            for table in ('points', 'lines', 'multipolygons'):
                subprocess.run(['ogr2ogr', '-f', 'ESRI Shapefile', '-lco', 'ENCODING=UTF-8',
                                os.path.join(folder, table + '.shp'), gpkg, table], check=True, capture_output=True)
                subprocess.run(['shapeindex', os.path.join(folder, table + '.shp')], check=True, capture_output=True)
        gpkg = folder
    if DEFAULT_SHEET:
        for zoom in ZOOMS:
            xml = default_map_xml(gpkg, 256 / (EARTH / 2 ** zoom), zoom, True)
            times = []
            for _ in range(REPEAT):
                m = mapnik.Map(256, 256)
                start = time.perf_counter()
                mapnik.load_map_from_string(m, xml)
                times.append((time.perf_counter() - start) * 1000)
            theirs_ms = statistics.median(times)
            print('style compile zoom %d: ours %.3f ms, mapnik load_map %.3f ms; ratio ours / mapnik %.2f' %
                  (zoom, compiles_ours[zoom], theirs_ms, compiles_ours[zoom] / theirs_ms))
    x0, y0 = mercator(view[0], view[1])
    x1, y1 = mercator(view[2], view[3])
    theirs = os.path.join(work, 'mapnik.png')
    # (zoom, buffer) -> ours / Mapnik for the median and 95th percentile of labelled tiles.
    labelled = {}
    for labels in (False, True):
        state = 'on' if labels else 'off'
        times, image = time_mapnik(mapnik, gpkg, 1024, 768, (x0, y0, x1, y1), REPEAT, labels)
        image.save(theirs if not labels else os.path.join(work, 'mapnik-labels.png'), 'png')
        picture_mapnik = statistics.median(times)
        print('mapnik picture, labels %s: %.3f ms; ratio %.2f (ours / mapnik %.2f)' %
              (state, picture_mapnik, picture_mapnik / picture_ours[labels], picture_ours[labels] / picture_mapnik))
        # Without labels there is nothing to place in a margin; with them Mapnik's default
        # (no margin) and ours.
        buffers = sorted({0, LABEL_BUFFER}) if labels else [0]
        for zoom in ZOOMS:
            for buffer in buffers:
                tile_times = []
                m = make_map(mapnik, gpkg, 256, 256, 256 / (EARTH / 2 ** zoom), labels)
                m.buffer_size = buffer
                tile = mapnik.Image(256, 256)
                for x, y in tile_range(west, south, east, north, zoom):
                    m.zoom_to_box(mapnik.Box2d(*tile_box(x, y, zoom)))
                    start = time.perf_counter()
                    mapnik.render(m, tile)
                    tile_times.append((time.perf_counter() - start) * 1000)
                median, p95 = statistics.median(tile_times), percentile(tile_times, 0.95)
                ours_median, ours_p95 = tiles_ours[labels][zoom]
                rate = len(tile_times) / (sum(tile_times) / 1000)
                if labels:
                    labelled[zoom, buffer] = (ours_median / median, ours_p95 / p95)
                print('mapnik zoom %d, labels %s, buffer %d: %d tiles, median %.3f ms, p95 %.3f ms, %.1f tiles/s; '
                      'ratios %.2f, %.2f, ours / mapnik %.2f, %.2f, tiles/s ours / mapnik %.2f' %
                      (zoom, state, buffer, len(tile_times), median, p95, rate, median / max(ours_median, 1e-6),
                       p95 / max(ours_p95, 1e-6), ours_median / median, ours_p95 / p95,
                       rates_ours[labels].get(zoom, 0) / rate))
    print('labelled tiles, ours / mapnik (median, p95), mapnik with buffer_size %d (like for like) and 0:' %
          LABEL_BUFFER)
    for zoom in ZOOMS:
        print('  zoom %d: %.2f, %.2f; buffer 0: %.2f, %.2f' %
              ((zoom,) + labelled[zoom, LABEL_BUFFER] + labelled[zoom, 0]))

    if DEFAULT_SHEET:
        road_colours = [c for road in D_ROADS for c in (road[3], road[4], blend(road[3], road[4], 85))]
        area_colours, building = [D_WOOD, D_PARK, D_GRASS, D_SEA, D_BUILDING], D_BUILDING
    else:
        road_colours = [c for road in ROADS for c in (road[3], road[4], blend(road[3], road[4], 85))]
        road_colours += [blend(c, 0xFFFFFFFF, 128) for c in road_colours]
        area_colours, building = [WOOD, PARK, SEA, BUILDING], BUILDING
    roads = iou(masks(ours, road_colours), masks(theirs, road_colours))
    areas = iou(masks(ours, area_colours), masks(theirs, area_colours))
    buildings = iou(masks(ours, [building]), masks(theirs, [building]))
    print('intersection over union: roads %.3f, areas %.3f (buildings alone %.3f)' % (roads, areas, buildings))
    from PIL import Image
    both = Image.new('RGB', (2048 + 16, 768), 'white')
    both.paste(Image.open(ours).convert('RGB'), (0, 0))
    both.paste(Image.open(theirs).convert('RGB'), (1024 + 16, 0))
    both.save(os.path.join(work, 'side-by-side.png'))
    return 0


if __name__ == '__main__':
    sys.exit(main())
