"""The web page of `galdrimon serve` in a real browser (headless Chromium through chromedriver):
the sample map's tiles load and are not blank, a street typed into the search box moves the map
to it, two clicks on the map draw a route with its instructions, and dragging a point routes
again. A screenshot of the end is
kept as serve_browser.png in the output folder.

    serve_browser_test.py GALDRIMON SKELBOR SAMPLE.osm OUTPUT_FOLDER

Exits with 77 (skipped) when Chromium, chromedriver or Selenium is not installed.
"""
import math
import os
import shutil
import sys
import tempfile
import time

# The helper is imported without leaving compiled files in the source tree.
sys.dont_write_bytecode = True
from serve_support import Server, compile_sample, wait_until

galdrimon, skelbor, sample, output = sys.argv[1:5]

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError:
    # Debian's python3-selenium belongs to /usr/bin/python3; the interpreter CMake found may
    # be another one.
    if os.path.exists('/usr/bin/python3') and os.path.realpath(sys.executable) != os.path.realpath('/usr/bin/python3'):
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)
    print('skipped: python3-selenium is not installed')
    sys.exit(77)
chromium = shutil.which('chromium')
chromedriver = shutil.which('chromedriver')
if not chromium or not chromedriver:
    print('skipped: chromium and chromium-driver are not installed')
    sys.exit(77)

# The waits are long: on a loaded machine (CTest running the whole suite) a tile takes seconds.
# Every tile shown has been decoded, and together they are not one flat colour.
TILES_LOADED = '''
const tiles = Array.from(document.querySelectorAll('#map img.leaflet-tile'));
if (tiles.length < 4 || !tiles.every((t) => t.complete && t.naturalWidth > 0 &&
                                          t.classList.contains('leaflet-tile-loaded')))
  return null;
const canvas = document.createElement('canvas');
canvas.width = canvas.height = 64;
const context = canvas.getContext('2d');
const colours = new Set();
for (const tile of tiles) {
  context.drawImage(tile, 0, 0, 64, 64);
  const pixels = context.getImageData(0, 0, 64, 64).data;
  for (let i = 0; i < pixels.length; i += 4)
    colours.add((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]);
}
return [tiles.length, colours.size];
'''
CENTRE = 'const c = window.galdrimonMap.getCenter(); return [c.lat, c.lng, window.galdrimonMap.getZoom()];'


def metres(a, b):
    dy = (a[0] - b[0]) * 111320
    dx = (a[1] - b[1]) * 111320 * math.cos(math.radians(a[0]))
    return math.hypot(dx, dy)


def main():
    map_file = compile_sample(skelbor, sample, output)
    # Chromium's profile stays in the output folder.
    profile = os.path.join(output, 'chromium-profile')
    shutil.rmtree(profile, ignore_errors=True)
    # Chromium's sockets go in its temporary folder, and a socket's path may not be longer than
    # 107 bytes: a folder of the build tree can be too deep, so a short one in /tmp is used and
    # removed again, whatever happens.
    chromium_tmp = tempfile.mkdtemp(prefix='galdrimon-chromium-', dir='/tmp' if os.path.isdir('/tmp') else None)
    os.environ['TMPDIR'] = chromium_tmp
    try:
        run_browser(map_file, profile)
    finally:
        shutil.rmtree(chromium_tmp, ignore_errors=True)
    print('all passed')


def run_browser(map_file, profile):
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for argument in ['--headless=new', '--no-sandbox', '--disable-dev-shm-usage', '--disable-gpu',
                     '--window-size=1200,800', '--user-data-dir=' + profile, '--no-first-run',
                     '--disable-background-networking', '--disable-component-update']:
        options.add_argument(argument)
    with Server(galdrimon, [map_file], '--threads=4') as server:
        driver = webdriver.Chrome(service=Service(chromedriver), options=options)
        try:
            driver.set_page_load_timeout(90)
            driver.get(server.url)
            loaded = wait_until(lambda: driver.execute_script(TILES_LOADED), 90, 0.2)
            assert loaded, 'the tiles did not load'
            assert loaded[1] > 1, 'the tiles are blank: %r' % (loaded,)
            print('tiles loaded: %d tiles, %d colours' % tuple(loaded))

            # The search box: Hauptstraße lies 47.3710 to 47.3714 N, 8.5310 to 8.5410 E.
            before = driver.execute_script(CENTRE)
            street = (47.3712, 8.5360)
            box = driver.find_element(By.ID, 'search')
            box.send_keys('Hauptstraße', Keys.ENTER)
            wait_until(lambda: driver.find_elements(By.CSS_SELECTOR, '#results li'), 45)
            moved = wait_until(lambda: (lambda c: c if metres(c, street) < 60 else None)(
                driver.execute_script(CENTRE)), 30, 0.2)
            assert moved, 'the map did not move to the street: %r, before %r' % (
                driver.execute_script(CENTRE), before)
            assert metres(before, street) > 100 or moved[2] != before[2], 'the map did not move'
            print('search moved the map from %r to %r' % (before, moved))

            # Two clicks, near Hauptstraße and near Rue des Écoles.
            driver.execute_script('window.galdrimonMap.setView([47.3732, 8.5360], 16, {animate: false});')
            element = driver.find_element(By.ID, 'map')
            size = element.size
            for lat, lon in [(47.3712, 8.5335), (47.3753, 8.5395)]:
                point = driver.execute_script(
                    'const p = window.galdrimonMap.latLngToContainerPoint([arguments[0], arguments[1]]);'
                    'return [p.x, p.y];', lat, lon)
                ActionChains(driver).move_to_element_with_offset(
                    element, int(point[0] - size['width'] / 2), int(point[1] - size['height'] / 2)).click().perform()
                time.sleep(0.3)
            routed = wait_until(lambda: driver.find_elements(By.CSS_SELECTOR, 'path.route-line') and
                                driver.find_elements(By.CSS_SELECTOR, '#instructions li'), 45, 0.2)
            message = driver.find_element(By.ID, 'message').text
            assert routed, 'no route line or instructions (message %r)' % message
            steps = [item.text for item in driver.find_elements(By.CSS_SELECTOR, '#instructions li')]
            assert all(steps), 'an empty instruction: %r' % steps
            print('route: %s; %d instructions: %r' % (
                driver.find_element(By.ID, 'route-summary').text, len(steps), steps))

            # Dragging the second point to Brückenweg's north end moves it (no third point) and
            # routes again. Leaflet follows the mouse in steps, as a hand moves it.
            summary = driver.find_element(By.ID, 'route-summary').text
            markers = driver.find_elements(By.CSS_SELECTOR, '.leaflet-marker-icon')
            offset = driver.execute_script(
                'const p = window.galdrimonMap.latLngToContainerPoint([47.3770, 8.5363]);'
                'const q = window.galdrimonMap.latLngToContainerPoint([47.3753, 8.5395]); return [p.x - q.x, p.y - q.y];')
            drag = ActionChains(driver).click_and_hold(markers[-1]).pause(0.2)
            done = [0, 0]
            for step in range(1, 11):
                move = [round(offset[k] * step / 10) - done[k] for k in (0, 1)]
                drag.move_by_offset(move[0], move[1]).pause(0.05)
                done = [done[k] + move[k] for k in (0, 1)]
            drag.release().perform()
            dragged = wait_until(lambda: (lambda t: t if t and t != summary else None)(
                driver.find_element(By.ID, 'route-summary').text), 45, 0.2)
            ends = driver.execute_script(
                'const points = []; window.galdrimonMap.eachLayer((l) => { if (l instanceof L.Marker) '
                'points.push([l.getLatLng().lat, l.getLatLng().lng]); }); return points;')
            # Within a few pixels (about 2.4 m each at zoom 16) of where the pointer went.
            assert len(ends) == 2 and metres(ends[1], (47.3770, 8.5363)) < 60 and \
                metres(ends[1], (47.3753, 8.5395)) > 150, 'the point did not move: %r' % ends
            assert dragged, 'dragging a point did not route again (%r)' % summary
            print('after dragging: %s' % dragged)
            wait_until(lambda: driver.execute_script(TILES_LOADED), 30, 0.2)
            driver.save_screenshot(os.path.join(output, 'serve_browser.png'))
        finally:
            driver.quit()
            shutil.rmtree(profile, ignore_errors=True)
        code, err = server.stop()
        assert code == 0, 'the server ended with %s: %s' % (code, err[-500:])


main()
