#!/usr/bin/env python3
"""Checks tile_http against draw_bench on a compiled map.

    tile_http_check.py BUILD_DIR MAP.qvf1 [-magnification=M]

Starts BUILD_DIR/bench/tile_http on the loopback address, fetches tiles with urllib, and
checks that each equals the PNG that `draw_bench -tile` writes for it byte for byte, that
pngcheck and Pillow accept it, and that bad requests get their status codes (431, 400, 404,
405). The tiles asked for are around the centre of Monaco. Temporary files live in a folder
that is removed at the end. Prints one line per check and "N passed, N failed".
"""
import http.client
import math
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request


def tile_of(lon, lat, zoom):
    n = 2 ** zoom
    x = int((lon + 180) / 360 * n)
    y = int((1 - math.asinh(math.tan(math.radians(lat))) / math.pi) / 2 * n)
    return zoom, x, y


def quadkey(zoom, x, y):
    digits = ""
    for i in range(zoom, 0, -1):
        mask = 1 << (i - 1)
        digits += str((1 if x & mask else 0) + (2 if y & mask else 0))
    return digits


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    build, map_file = sys.argv[1], sys.argv[2]
    extra = sys.argv[3:]
    tile_http = os.path.join(build, "bench", "tile_http")
    draw_bench = os.path.join(build, "bench", "draw_bench")
    tiles = [tile_of(7.4235, 43.7365, z) for z in (13, 15, 16, 17)] + [tile_of(7.4246, 43.7384, 16)]
    bad = [("431", 431), ("400", 400), ("404", 404), ("405", 405), ("400 quadkey", 400)]
    requests = 2 * len(tiles) + len(bad)
    passed = failed = 0

    def check(name, ok, detail=""):
        nonlocal passed, failed
        print(("ok   " if ok else "FAIL ") + name + ((": " + detail) if detail and not ok else ""))
        if ok:
            passed += 1
        else:
            failed += 1

    try:
        from PIL import Image  # noqa: F401
        have_pillow = True
    except ImportError:
        have_pillow = False
        print("note: Pillow is not installed; its checks are skipped")

    folder = tempfile.mkdtemp(prefix="tile-http-")
    server = subprocess.Popen([tile_http, "-requests=%d" % requests] + extra + [map_file],
                              stdout=subprocess.PIPE, text=True)
    try:
        base = server.stdout.readline().strip()
        check("announces its address", base.startswith("http://127.0.0.1:"), base)
        host_port = base[len("http://"):].rstrip("/")
        for z, x, y in tiles:
            expected_file = os.path.join(folder, "%d-%d-%d.png" % (z, x, y))
            subprocess.run([draw_bench, "-tile=%d,%d,%d" % (z, x, y)] + extra + [map_file, expected_file],
                           check=True, stdout=subprocess.DEVNULL)
            with open(expected_file, "rb") as f:
                expected = f.read()
            for path in ("%d/%d/%d.png" % (z, x, y), "q/%s.png" % quadkey(z, x, y)):
                with urllib.request.urlopen(base + path, timeout=60) as response:
                    body = response.read()
                    check(path + " is PNG", response.status == 200 and
                          response.headers["Content-Type"] == "image/png")
                check(path + " equals draw_bench's", body == expected,
                      "%d bytes against %d" % (len(body), len(expected)))
                got_file = os.path.join(folder, "got.png")
                with open(got_file, "wb") as f:
                    f.write(body)
                if shutil.which("pngcheck"):
                    result = subprocess.run(["pngcheck", "-q", got_file], capture_output=True, text=True)
                    check(path + " passes pngcheck", result.returncode == 0, result.stdout + result.stderr)
                if have_pillow:
                    from PIL import Image
                    with Image.open(got_file) as image:
                        image.load()
                        check(path + " opens in Pillow", image.size == (256, 256), str(image.size))

        def status_of(method, path, headers=None):
            connection = http.client.HTTPConnection(host_port, timeout=60)
            connection.request(method, path, headers=headers or {})
            status = connection.getresponse().status
            connection.close()
            return status

        check("head over 8 KB gets 431", status_of("GET", "/13/0/0.png", {"X-Long": "a" * 9000}) == 431)
        check("bad path gets 400", status_of("GET", "/tiles/x.png") == 400)
        check("tile out of range gets 404", status_of("GET", "/22/0/0.png") == 404)
        check("POST gets 405", status_of("POST", "/13/0/0.png") == 405)
        check("bad quadkey gets 400", status_of("GET", "/q/12a.png") == 400)
        server.wait(timeout=60)
        check("exits 0 after the requests", server.returncode == 0, str(server.returncode))
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
        shutil.rmtree(folder, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
