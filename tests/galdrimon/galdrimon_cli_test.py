#!/usr/bin/env python3
"""The galdrimon program end to end on the sample map, compiled by skelbor in a scratch folder:
- draw and tile write PNG files that decode, have the size asked for and are not flat; a tile
  by quadkey is the tile by zoom, column and row; a failed draw keeps the file that was there;
- route prints GPX valid against the GPX 1.1 schema (xmllint), route XML, text, and GeoJSON
  whose line is as long as the route's distance (within 1 %) with instructions placed on it;
- find prints places named like the text, as text and as GeoJSON points; address prints the
  street at a point;
- bad command lines end with status 15 and one line on standard error;
- on the Monaco map (skipped when the extract is missing), routes by car, on foot and by
  bike: GeoJSON lines as long as the routes, instructions on them and timed as the text's;
  several maps searched as one, and maps of other projections refused with 40.

  galdrimon_cli_test.py galdrimon skelbor sample.osm gpx-1.1.xsd monaco.osm [xmllint]
"""
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

GALDRIMON, SKELBOR, SAMPLE, GPX_SCHEMA, MONACO = sys.argv[1:6]
XMLLINT = sys.argv[6] if len(sys.argv) > 6 else shutil.which("xmllint")
del sys.argv[1:]

# Points of the sample town: on Hauptstraße, on Brückenweg and on Rue des Écoles.
START = "8.5312,47.3711"
END = "8.5362,47.3771"
MIDDLE = "8.5390,47.3753"


def decode_png(data):
    """(width, height, rows of bytes per pixel) of an 8-bit PNG without interlacing."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature"
    position, idat, header = 8, b"", None
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[position + 8 + length:position + 12 + length])[0]:
            raise AssertionError(f"bad CRC in chunk {kind}")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        position += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and interlace == 0, f"unexpected PNG depth {depth} or interlace {interlace}"
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def distinct_pixels(png):
    width, height, channels, rows = png
    return len({row[x:x + channels] for row in rows for x in range(0, width * channels, channels)})


def metres(a, b):
    """Great-circle distance between two (lon, lat) points on a sphere of the WGS84 mean radius."""
    lon1, lat1, lon2, lat2 = map(math.radians, (a[0], a[1], b[0], b[1]))
    h = math.sin((lat2 - lat1) / 2) ** 2 + math.cos(lat1) * math.cos(lat2) * math.sin((lon2 - lon1) / 2) ** 2
    return 2 * 6371008.8 * math.asin(math.sqrt(h))


def compile_map(source, folder, name):
    """The map compiled by skelbor into the folder."""
    path = os.path.join(folder, name)
    run = subprocess.run([SKELBOR, source, path], capture_output=True, text=True)
    if run.returncode != 0:
        raise AssertionError("skelbor failed: " + run.stderr[-2000:])
    return path


def line_length(line):
    return sum(metres(line[i], line[i + 1]) for i in range(len(line) - 1))


class GaldrimonTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="galdrimon-cli-")
        cls.addClassCleanup(shutil.rmtree, cls.folder)
        cls.map = compile_map(SAMPLE, cls.folder, "sample.qvf1")

    def run_galdrimon(self, *args, status=0):
        run = subprocess.run([GALDRIMON, *args], capture_output=True, cwd=self.folder, timeout=120)
        self.assertEqual(run.returncode, status, f"{args}: {run.stderr.decode(errors='replace')}")
        return run

    def path(self, name):
        return os.path.join(self.folder, name)

    def test_draw_writes_a_picture(self):
        cases = [
            ("centre", ["--center=8.5340,47.3740", "--scale=5000", "--size=320x200"], (320, 200)),
            ("box", ["--bbox=8.530,47.370,8.542,47.378", "--size=300x300"], (300, 300)),
            ("flat", ["--center=8.5340,47.3740", "--scale=5000", "--size=200x150"], (200, 150)),
            ("night", ["--center=8.5340,47.3740", "--scale=5000", "--size=200x150", "--night"], (200, 150)),
            ("tilted", ["--center=8.5340,47.3740", "--scale=5000", "--size=200x150", "--tilt=45"], (200, 150)),
            ("style", ["--bbox=8.530,47.370,8.542,47.378", "--size=100x100",
                       "--style=" + os.path.join(os.path.dirname(SAMPLE), "..", "styles", "default.xml")], (100, 100)),
        ]
        pictures = {}
        for name, args, size in cases:
            with self.subTest(name):
                out = self.path(f"draw-{name}.png")
                self.run_galdrimon("draw", self.map, *args, "-o", out)
                with open(out, "rb") as f:
                    pictures[name] = f.read()
                png = decode_png(pictures[name])
                self.assertEqual(png[:2], size)
                self.assertGreater(distinct_pixels(png), 8, "the picture is flat")
        # Night colours and the tilt each change the picture.
        self.assertNotEqual(pictures["night"], pictures["flat"])
        self.assertNotEqual(pictures["tilted"], pictures["flat"])

    def test_tile_by_numbers_and_by_quadkey(self):
        zoom = 15
        lon, lat = 8.5340, 47.3740
        x = int((lon + 180) / 360 * 2 ** zoom)
        y = int((1 - math.asinh(math.tan(math.radians(lat))) / math.pi) / 2 * 2 ** zoom)
        quadkey = "".join(str(((x >> i) & 1) + 2 * ((y >> i) & 1)) for i in range(zoom - 1, -1, -1))
        self.run_galdrimon("tile", self.map, str(zoom), str(x), str(y), "-o", self.path("tile.png"))
        self.run_galdrimon("tile", self.map, "--quadkey=" + quadkey, "-o", self.path("quadkey.png"))
        with open(self.path("tile.png"), "rb") as f:
            tile = f.read()
        with open(self.path("quadkey.png"), "rb") as f:
            self.assertEqual(f.read(), tile)
        # "-o -" is standard output (it made a file named "-").
        piped = self.run_galdrimon("tile", self.map, str(zoom), str(x), str(y), "-o", "-")
        self.assertEqual(piped.stdout, tile)
        self.assertFalse(os.path.exists(self.path("-")))
        png = decode_png(tile)
        self.assertEqual(png[:2], (256, 256))
        self.assertGreater(distinct_pixels(png), 8, "the tile is flat")

    def test_tile_of_a_map_in_another_projection(self):
        utm = self.path("utm.qvf1")
        subprocess.run([SKELBOR, "-project=utm", SAMPLE, utm], capture_output=True, check=True, timeout=120)
        run = self.run_galdrimon("tile", utm, "15", "17160", "11475", "-o", self.path("utm.png"), status=7)
        self.assertIn(b"only from maps in Web Mercator", run.stderr)
        self.assertFalse(os.path.exists(self.path("utm.png")))

    def test_failed_draw_keeps_the_file(self):
        out = self.path("kept.png")
        with open(out, "wb") as f:
            f.write(b"earlier picture")
        run = self.run_galdrimon("draw", self.map, "--center=8.534,47.374", "--scale=5000", "--size=100x100",
                                 "--style=" + self.path("missing.xml"), "-o", out, status=65)
        self.assertEqual(len(run.stderr.decode().strip().split("\n")), 1)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"earlier picture")

    def test_output_naming_an_input_is_refused(self):
        """A picture written over the map or the style sheet it was drawn from would destroy them."""
        own_map, style = self.path("own-map.qvf1"), self.path("own-style.xml")
        shutil.copy(self.map, own_map)
        shutil.copy(os.path.join(os.path.dirname(SAMPLE), "..", "styles", "default.xml"), style)
        os.symlink(own_map, self.path("map-link.qvf1"))
        view = ["--center=8.534,47.374", "--scale=5000", "--size=50x50"]
        cases = [
            ("draw over the map", ["draw", own_map, *view, "-o", own_map]),
            ("draw over a link to the map", ["draw", own_map, *view, "-o", self.path("map-link.qvf1")]),
            ("draw over the style", ["draw", own_map, *view, "--style=" + style, "-o", style]),
            ("tile over the map", ["tile", own_map, "0", "0", "0", "-o", own_map]),
            ("tile over the style", ["tile", own_map, "0", "0", "0", "--style=" + style, "-o" + style]),
        ]
        with open(own_map, "rb") as f:
            map_bytes = f.read()
        with open(style, "rb") as f:
            style_bytes = f.read()
        for name, args in cases:
            with self.subTest(name):
                run = self.run_galdrimon(*args, status=15)
                self.assertIn(b"is the input", run.stderr)
        with open(own_map, "rb") as f:
            self.assertEqual(f.read(), map_bytes)
        with open(style, "rb") as f:
            self.assertEqual(f.read(), style_bytes)

    def test_route_as_gpx_is_valid(self):
        if not XMLLINT:
            self.skipTest("xmllint is not installed (libxml2-utils)")
        if not os.path.exists(GPX_SCHEMA):
            self.skipTest(GPX_SCHEMA + " is missing")
        for points in ((START, END), (START, MIDDLE, END)):
            with self.subTest(points=points):
                run = self.run_galdrimon("route", self.map, *points, "--format=gpx")
                gpx = self.path("route.gpx")
                with open(gpx, "wb") as f:
                    f.write(run.stdout)
                check = subprocess.run([XMLLINT, "--noout", "--schema", GPX_SCHEMA, gpx], capture_output=True,
                                       text=True)
                self.assertEqual(check.returncode, 0, check.stderr)

    def test_route_as_xml_and_text(self):
        xml = self.run_galdrimon("route", self.map, START, END, "--format=xml").stdout
        self.assertTrue(xml.lstrip().startswith(b"<"))
        if XMLLINT:
            check = subprocess.run([XMLLINT, "--noout", "-"], input=xml, capture_output=True)
            self.assertEqual(check.returncode, 0, check.stderr)
        # English is metric as without --language (it gave miles); en_US and en_GB give miles.
        for language, unit in (("en", " km ("), ("de", " km ("), ("en_US", " miles ("), ("en_GB", " miles (")):
            with self.subTest(language):
                text = self.run_galdrimon("route", self.map, START, END, "--language=" + language).stdout.decode()
                self.assertIn("[00:00:00]", text)
                self.assertIn("Hauptstraße", text)
                self.assertIn(unit, text.split("\n")[1])

    def test_route_as_geojson_matches_its_distance(self):
        cases = [("two points", [START, END], []), ("three points", [START, MIDDLE, END], []),
                 ("best order", [START, END, MIDDLE], ["--best-order"]),
                 ("walk", [START, END], ["--profile=walk"])]
        for name, points, options in cases:
            with self.subTest(name):
                run = self.run_galdrimon("route", self.map, *points, *options, "--format=geojson")
                feature = json.loads(run.stdout)
                self.assertEqual(feature["geometry"]["type"], "LineString")
                line = feature["geometry"]["coordinates"]
                length = line_length(line)
                distance = feature["properties"]["distance"]
                self.assertGreater(distance, 0)
                self.assertLess(abs(length - distance), 0.01 * distance, f"line {length} m, route {distance} m")
                self.assertGreater(feature["properties"]["time"], 0)
                instructions = feature["properties"]["instructions"]
                self.assertTrue(instructions)
                for instruction in instructions:
                    self.assertTrue(instruction["text"])
                    nearest = min(metres(instruction["position"], point) for point in line)
                    self.assertLess(nearest, 1.0, f"{instruction} lies off the line")
                self.assertAlmostEqual(instructions[0]["position"][0], line[0][0], places=6)

    def test_route_from_a_point_to_itself_is_empty(self):
        for name, format in (("text", "text"), ("geojson", "geojson"), ("gpx", "gpx"), ("xml", "xml")):
            with self.subTest(name):
                run = self.run_galdrimon("route", self.map, START, START, "--format=" + format)
                if format == "geojson":
                    properties = json.loads(run.stdout)["properties"]
                    self.assertEqual((properties["distance"], properties["time"]), (0, 0))

    def test_route_side_file_of_another_run_is_named_so(self):
        # The same map compiled twice with other profiles: the side file of the first run with the
        # map of the second. The framework's code (40) stands, with a message that names the cause.
        first, second = self.path("run1"), self.path("run2")
        for folder, profile in ((first, "car"), (second, "walk")):
            os.makedirs(folder, exist_ok=True)
            run = subprocess.run([SKELBOR, "-route=cs", "-routeprofile=" + profile, SAMPLE,
                                  os.path.join(folder, "cs.qvf1")], capture_output=True)
            self.assertEqual(run.returncode, 0, run.stderr[-2000:])
        run = self.run_galdrimon("route", os.path.join(first, "cs.qvf1.cs"), os.path.join(second, "cs.qvf1"), START,
                                 END, status=40)
        message = run.stderr.decode()
        self.assertIn("different skelbor runs", message)
        self.assertNotIn("projections", message)
        self.run_galdrimon("route", os.path.join(first, "cs.qvf1.cs"), os.path.join(first, "cs.qvf1"), START, END)

    def test_map_with_its_own_tile_maps_is_refused(self):
        # A fixture across the 44th parallel: the map and one tile map per degree square, each
        # holding its square's roads again. Loaded together every road was there twice.
        osm = os.path.join(os.path.dirname(SAMPLE), "..", "tests", "data", "route", "turnaround.osm")
        folder = self.path("tiled")
        os.makedirs(folder, exist_ok=True)
        main = os.path.join(folder, "t.qvf1")
        run = subprocess.run([SKELBOR, "-route=ct1", osm, main], capture_output=True)
        self.assertEqual(run.returncode, 0, run.stderr[-2000:])
        tiles = sorted(os.path.join(folder, name) for name in os.listdir(folder) if name.startswith("t_"))
        self.assertEqual(len(tiles), 2)
        points = ("7.0020,43.9990", "7.0000,44.0000")
        for name, maps in (("map first", [main, *tiles]), ("tile first", [tiles[1], main])):
            with self.subTest(name):
                run = self.run_galdrimon("route", *maps, *points, status=15)
                self.assertIn("is a tile map of", run.stderr.decode())
        self.run_galdrimon("route", main, *points)
        self.run_galdrimon("route", *tiles, *points)

    def test_route_instructions_keep_names_with_line_breaks(self):
        """A road name with a line break keeps its instruction whole in GeoJSON."""
        source = self.path("break.osm")
        with open(source, "w") as f:
            f.write('<osm version="0.6"><node id="1" lat="47.0" lon="8.0"/><node id="2" lat="47.0" lon="8.01"/>'
                    '<node id="3" lat="47.01" lon="8.01"/>'
                    '<way id="10"><nd ref="1"/><nd ref="2"/><tag k="highway" v="residential"/>'
                    '<tag k="name" v="First Street"/></way>'
                    '<way id="11"><nd ref="2"/><nd ref="3"/><tag k="highway" v="residential"/>'
                    '<tag k="name" v="Upper&#10;Lane"/></way></osm>')
        map_file = compile_map(source, self.folder, "break.qvf1")
        run = self.run_galdrimon("route", map_file, "8.0005,47.0", "8.01,47.0095", "--format=geojson")
        texts = [i["text"] for i in json.loads(run.stdout)["properties"]["instructions"]]
        self.assertTrue(any("Upper\nLane for" in text for text in texts), texts)

    def test_find_and_address(self):
        # Whole names, words of them, their starts and misspellings find the place first.
        for text, name in (("Hauptstraße", "Hauptstraße"), ("hauptstrasse", "Hauptstraße"), ("Haupt", "Hauptstraße"),
                           ("ecoles", "Rue des Écoles"), ("brueckenweg", "Brückenweg"),
                           ("Hauptstraße 1", "Rathaus"), ("1 hauptstrasse, Skelbor", "Rathaus")):
            with self.subTest(text):
                found = json.loads(self.run_galdrimon("find", self.map, text, "--format=geojson").stdout)
                self.assertTrue(found["features"])
                first = found["features"][0]
                self.assertEqual(first["geometry"]["type"], "Point")
                self.assertEqual(first["properties"]["name"], name)
        text = self.run_galdrimon("find", self.map, "Rathaus", "--near=" + MIDDLE, "--limit=3").stdout.decode()
        lines = text.strip().split("\n")
        self.assertTrue(1 <= len(lines) <= 3, text)
        self.assertIn("Rathaus", lines[0])
        nothing = self.run_galdrimon("find", self.map, "zzzzqqq").stdout
        self.assertEqual(nothing, b"")
        address = self.run_galdrimon("address", self.map, START).stdout.decode()
        self.assertIn("Hauptstraße", address)

    def test_help(self):
        for subcommand in ("draw", "tile", "route", "find", "address"):
            with self.subTest(subcommand):
                run = self.run_galdrimon(subcommand, "--help")
                self.assertTrue(run.stdout.startswith(b"usage: galdrimon " + subcommand.encode()))
        self.assertIn(b"route", self.run_galdrimon("--help").stdout)

    def test_bad_command_lines(self):
        m = self.map
        out = self.path("bad.png")
        cases = [
            ("no subcommand", [], 15),
            ("unknown subcommand", ["paint", m], 15),
            ("unknown option", ["draw", m, "--colour=red", "--bbox=8.53,47.37,8.54,47.38", "--size=9x9", "-o", out], 15),
            ("no map", ["draw", "--bbox=8.53,47.37,8.54,47.38", "--size=9x9", "-o", out], 15),
            ("no output", ["draw", m, "--bbox=8.53,47.37,8.54,47.38", "--size=9x9"], 15),
            ("both views", ["draw", m, "--bbox=8.53,47.37,8.54,47.38", "--center=8.53,47.37", "--scale=5000",
                            "--size=9x9", "-o", out], 15),
            ("centre without scale", ["draw", m, "--center=8.53,47.37", "--size=9x9", "-o", out], 15),
            ("inverted box", ["draw", m, "--bbox=8.54,47.37,8.53,47.38", "--size=9x9", "-o", out], 15),
            ("box of three", ["draw", m, "--bbox=8.53,47.37,8.54", "--size=9x9", "-o", out], 15),
            ("huge size", ["draw", m, "--bbox=8.53,47.37,8.54,47.38", "--size=100000x10", "-o", out], 15),
            ("size without x", ["draw", m, "--bbox=8.53,47.37,8.54,47.38", "--size=100", "-o", out], 15),
            ("scale not a number", ["draw", m, "--center=8.53,47.37", "--scale=big", "--size=9x9", "-o", out], 15),
            ("steep tilt", ["draw", m, "--center=8.53,47.37", "--scale=5000", "--size=9x9", "--tilt=89", "-o", out], 15),
            ("flag with value", ["draw", m, "--bbox=8.53,47.37,8.54,47.38", "--size=9x9", "--night=yes", "-o", out], 15),
            ("option twice", ["draw", m, "--bbox=8.53,47.37,8.54,47.38", "--size=9x9", "--size=9x9", "-o", out], 15),
            ("zoom too deep", ["tile", m, "22", "0", "0", "-o", out], 15),
            ("column outside", ["tile", m, "2", "4", "0", "-o", out], 15),
            ("negative row", ["tile", m, "2", "0", "-1", "-o", out], 15),
            ("bad quadkey", ["tile", m, "--quadkey=0124", "-o", out], 15),
            ("tile and quadkey", ["tile", m, "1", "0", "0", "--quadkey=01", "-o", out], 15),
            ("one point", ["route", m, START], 15),
            ("latitude beyond", ["route", m, START, "8.53,91"], 15),
            ("point with garbage", ["route", m, START, "8.53,47.37x"], 15),
            ("not a number", ["route", m, START, "nan,47.37"], 15),
            ("unknown profile", ["route", m, START, END, "--profile=rocket"], 15),
            ("unknown format", ["route", m, START, END, "--format=kml"], 15),
            ("unknown language", ["route", m, START, END, "--language=xx"], 15),
            ("no text", ["find", m], 15),
            ("limit zero", ["find", m, "Rathaus", "--limit=0"], 15),
            ("over-long text", ["find", m, "x" * 300], 15),
            ("address without point", ["address", m], 15),
            ("address of two points", ["address", m, START, END], 15),
            ("missing map", ["address", self.path("missing.qvf1"), START], 63),
            # Far from the map: no address (the point alone was printed as one, with status 0).
            ("address where the maps know nothing", ["address", m, "0,0"], 6),
            ("map twice", ["route", m, os.path.join(self.folder, ".", "sample.qvf1"), START, END], 15),
            # XML of another kind, which the readers would take for an empty style or profile.
            ("style of another kind", ["draw", m, "--bbox=8.53,47.37,8.54,47.38", "--size=9x9", "--style=" + SAMPLE,
                                       "-o", out], 15),
            ("profile of another kind", ["route", m, START, END, "--profile=" + SAMPLE], 15),
        ]
        for name, args, status in cases:
            with self.subTest(name):
                run = self.run_galdrimon(*args, status=status)
                message = run.stderr.decode().strip()
                self.assertTrue(message, "no message")
                self.assertEqual(len(message.split("\n")), 1, message)
        self.assertFalse(os.path.exists(out))


class MonacoTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(MONACO):
            raise unittest.SkipTest(MONACO + " is missing")
        cls.folder = tempfile.mkdtemp(prefix="galdrimon-monaco-")
        cls.addClassCleanup(shutil.rmtree, cls.folder)
        cls.map = compile_map(MONACO, cls.folder, "monaco.qvf1")

    def route(self, *args):
        run = subprocess.run([GALDRIMON, "route", self.map, *args], capture_output=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout.decode()

    def test_routes_match_their_text(self):
        journeys = [("7.4190,43.7270", "7.4350,43.7470"), ("7.4100,43.7300", "7.4280,43.7400", "7.4380,43.7480"),
                    ("7.4230,43.7310", "7.4260,43.7390")]
        for profile in ("car", "walk", "bike"):
            for points in journeys:
                with self.subTest(profile=profile, points=points):
                    feature = json.loads(self.route("--profile=" + profile, *points, "--format=geojson"))
                    line = feature["geometry"]["coordinates"]
                    distance = feature["properties"]["distance"]
                    self.assertLess(abs(line_length(line) - distance), 0.01 * distance)
                    instructions = feature["properties"]["instructions"]
                    for instruction in instructions:
                        self.assertLess(min(metres(instruction["position"], point) for point in line), 1.0)
                    # Each instruction is the text's line of the same place: its time stamp is
                    # the instruction's start.
                    text = self.route("--profile=" + profile, *points)
                    stamps = [int(h) * 3600 + int(m) * 60 + int(s)
                              for h, m, s in re.findall(r"^\[(\d\d):(\d\d):(\d\d)\]", text, re.M)]
                    self.assertEqual(len(stamps), len(instructions))
                    for stamp, instruction in zip(stamps, instructions):
                        self.assertLessEqual(abs(stamp - instruction["elapsed"]), 0.51, instruction)

    def test_house_addresses(self):
        # The building found for a house address comes first, shown with its address (the
        # house without a name too, where the kind of object was shown before).
        for text, name, address in (("27 Boulevard des Moulins", "Riviera", "27, Boulevard des Moulins"),
                                    ("Boulevard des Moulins 2a", "La Petite Afrique", "2a, Boulevard des Moulins"),
                                    ("Boulevard des Moulins 4", "", "4, Boulevard des Moulins"),
                                    # No such house: the street named comes first, not another
                                    # that the address search took for it ("1er" reads as a
                                    # number, and "Quai Antoine" resembles "Quarantaine").
                                    ("Quai Antoine 1er", "Quai Antoine 1er", "Quai Antoine 1er"),
                                    ("Boulevard des Moulins 99", "Boulevard des Moulins", "Boulevard des Moulins")):
            with self.subTest(text):
                run = subprocess.run([GALDRIMON, "find", self.map, text, "--limit=3"], capture_output=True)
                first = run.stdout.decode().split("\n")[0].split("\t")
                self.assertEqual(first[1], name, run)
                self.assertIn(address, first[2], run)

    def test_route_failure_names_the_point(self):
        # A point in the harbour, 300 m from any road: the message names it, not the start or
        # the end of the whole route, also when the points are put in the best order.
        land, casino, sea = "7.4160,43.7280", "7.4283,43.7393", "7.4349,43.7351"
        for points, named in (((land, sea, casino), "point 2 (7.4349,43.7351)"),
                              ((sea, casino), "point 1 (7.4349,43.7351)"),
                              ((land, casino, sea), "point 3 (7.4349,43.7351)"),
                              ((land, casino, sea, land, "--best-order"), "point 3 (7.4349,43.7351)")):
            with self.subTest(points):
                run = subprocess.run([GALDRIMON, "route", self.map, *points], capture_output=True, timeout=120)
                self.assertIn(run.returncode, (59, 60))
                self.assertIn("no roads found near " + named, run.stderr.decode())
                # And how near: a point farther off a road than that cannot join it.
                self.assertIn("within 100 m", run.stderr.decode())

    def test_several_maps(self):
        sample = compile_map(SAMPLE, self.folder, "sample.qvf1")
        run = subprocess.run([GALDRIMON, "find", sample, self.map, "Rathaus", "--limit=1"], capture_output=True)
        self.assertTrue(run.stdout.decode().split("\t")[1] == "Rathaus", run)
        run = subprocess.run([GALDRIMON, "find", sample, self.map, "Casino", "--limit=1"], capture_output=True)
        self.assertTrue(run.stdout.decode().split("\t")[1] == "Casino", run)
        utm = os.path.join(self.folder, "utm.qvf1")
        self.assertEqual(subprocess.run([SKELBOR, "-project=utm", SAMPLE, utm], capture_output=True).returncode, 0)
        run = subprocess.run([GALDRIMON, "find", self.map, utm, "Casino"], capture_output=True)
        self.assertEqual(run.returncode, 40)
        self.assertEqual(len(run.stderr.decode().strip().split("\n")), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
