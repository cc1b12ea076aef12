"""`galdrimon serve` against bad and hostile requests: a table of requests with the status each
must get (errors with a short JSON body), tiles' entity tags, a client that sends one byte a
second (cut off while the server keeps answering others), an idle connection, and SIGTERM with
a request in flight.

    serve_hostile_test.py GALDRIMON SKELBOR SAMPLE.osm OUTPUT_FOLDER
"""
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time

# The helper is imported without leaving compiled files in the source tree.
sys.dont_write_bytecode = True
from serve_support import Server, compile_sample

galdrimon, skelbor, sample, output = sys.argv[1:5]
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print('FAIL:', text)


def exchange(port, raw, timeout=30):
    """Sends the raw request and reads until the server closes: (status, headers, body)."""
    with socket.create_connection(('127.0.0.1', port), timeout=timeout) as s:
        s.sendall(raw)
        data = b''
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    head, _, body = data.partition(b'\r\n\r\n')
    lines = head.decode('latin-1').split('\r\n')
    status = int(lines[0].split()[1]) if lines and lines[0].startswith('HTTP/1.1 ') else None
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(':')
        headers[name.strip().lower()] = value.strip()
    return status, headers, body


def get(port, target, method='GET', extra=''):
    return exchange(port, ('%s %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n%s\r\n' %
                           (method, target, extra)).encode('utf-8'))


town = '8.5320,47.3711;8.5400,47.3753'
many = ';'.join(['8.5320,47.3711'] * 26)
# (request target or raw request, expected status); the errors' bodies must be {"error": text}.
CASES = [
    ('/tiles/15/17160/11475.png', 200),
    ('/tiles/15/17160/11475@2x.png', 200),
    ('/tiles/a/0/0.png', 400),
    ('/tiles/1/0/-1.png', 400),
    ('/tiles/1/0/0x1.png', 400),
    ('/tiles/1/+0/0.png', 400),
    ('/tiles/99999999999999/0/0.png', 400),
    ('/tiles/22/0/0.png', 404),
    ('/tiles/2/4/0.png', 404),
    ('/tiles/2/0/4.png', 404),
    ('/tiles/1/0/0.jpg', 404),
    ('/route?points=' + town, 200),
    ('/route?points=' + town + '&format=gpx', 200),
    ('/route?points=8.5320,47.3711', 400),
    ('/route?points=' + many, 400),
    ('/route', 400),
    ('/route?points=8.5320,abc;8.5400,47.3753', 400),
    ('/route?points=nan,47.3711;8.5400,47.3753', 400),
    ('/route?points=8.5320,47.3711x;8.5400,47.3753', 400),
    ('/route?points=%FF%FE,47.3711;8.5400,47.3753', 400),  # echoed in the message as JSON
    ('/route?points=%00,47.3711;8.5400,47.3753', 400),
    ('/route?points=200,47.3711;8.5400,47.3753', 400),
    ('/route?points=8.5320,95;8.5400,47.3753', 400),
    ('/route?points=' + town + '&profile=../../../etc/passwd', 400),
    ('/route?points=' + town + '&profile=/etc/passwd', 400),
    ('/route?points=' + town + '&format=kml', 400),
    ('/route?points=' + town + '&points=8.5330,47.3712;8.5400,47.3753', 400),
    ('/find?q=Hauptstra%C3%9Fe', 200),
    ('/find?q=Hauptstra%C3%9Fe&near=8.536,47.374&limit=3', 200),
    ('/find?q=' + 'a' * 256, 200),
    ('/find?q=' + 'a' * 257, 400),
    ('/find?q=' + '%C3%A9' * 256, 200),  # 256 characters, 512 bytes
    ('/find?q=' + '%C3%A9' * 257, 400),
    ('/find?q=', 400),
    ('/find', 400),
    ('/find?q=%FF%FE', 400),
    ('/find?q=x&limit=0', 400),
    ('/find?q=x&limit=101', 400),
    ('/find?q=x&limit=ten', 400),
    ('/find?q=x&near=8.5', 400),
    ('/address?lon=8.5330&lat=47.3712', 200),
    ('/address?lon=8.5330', 400),
    ('/address?lon=x&lat=47', 400),
    ('/address?lon=8.5&lat=-91', 400),
    ('/address?lon=0&lat=0', 404),
    ('/', 200),
    ('/leaflet/leaflet.js', 200),
    ('/map.json', 200),
    ('/nothing', 404),
    ('/../../../../etc/passwd', 404),
    ('/leaflet/../../../../etc/passwd', 404),
    ('/%2e%2e/%2e%2e/%2e%2e/etc/passwd', 404),
    ('/leaflet/..%2F..%2F..%2Fetc%2Fpasswd', 404),
    ('/leaflet/', 404),
    ('/tiles/../../etc/passwd', 404),
    (('POST', '/'), 405),
    (('DELETE', '/tiles/1/0/0.png'), 405),
    (('PUT', '/route'), 405),
    (b'FOO / HTTP/1.1\r\nHost: x\r\n\r\n', 400),
    (b'GET /' + b'a' * 9000 + b' HTTP/1.1\r\nHost: x\r\n\r\n', 414),
    (b'GET / HTTP/1.1\r\nHost: x\r\nX: ' + b'a' * 9000 + b'\r\n\r\n', 400),
]


def run_cases(port):
    for case, expected in CASES:
        if isinstance(case, bytes):
            status, headers, body = exchange(port, case)
            name = repr(case[:40])
        elif isinstance(case, tuple):
            status, headers, body = get(port, case[1], method=case[0])
            name = ' '.join(case)
        else:
            status, headers, body = get(port, case)
            name = case[:80]
        check(status == expected, '%s: status %s, expected %s' % (name, status, expected))
        if expected >= 400 and status == expected:
            try:
                error = json.loads(body)
                check(isinstance(error.get('error'), str) and 0 < len(error['error']) < 200,
                      '%s: error body %r' % (name, body[:100]))
            except ValueError:
                check(False, '%s: error body is no JSON: %r' % (name, body[:100]))
        if expected == 405:
            check(headers.get('allow') == 'GET, HEAD', '%s: Allow %r' % (name, headers.get('allow')))
        if expected == 200 and '/tiles/' in name:
            check(body.startswith(b'\x89PNG'), '%s: no PNG' % name)


def check_tags(port):
    status, headers, _ = get(port, '/tiles/15/17160/11475.png')
    tag = headers.get('etag', '')
    check(status == 200 and tag.startswith('"') and 'max-age' in headers.get('cache-control', ''),
          'tile headers %r' % headers)
    for value, expected in [(tag, 304), ('W/' + tag, 304), ('"x", ' + tag, 304), ('*', 304), ('"x"', 200)]:
        status, headers, body = get(port, '/tiles/15/17160/11475.png', extra='If-None-Match: %s\r\n' % value)
        check(status == expected and (expected == 200 or body == b''),
              'If-None-Match %s: status %s, expected %s' % (value, status, expected))
    _, other, _ = get(port, '/tiles/15/17160/11476.png')
    check(other.get('etag') != tag, 'two tiles share the tag %s' % tag)


def check_slow_client(port):
    """One byte a second: the server must cut the client off, and answer others meanwhile."""
    request = b'GET /tiles/15/17160/11475.png HTTP/1.1\r\nHost: x\r\n\r\n'
    outcome = {}

    def slow():
        start = time.monotonic()
        with socket.create_connection(('127.0.0.1', port), timeout=60) as s:
            try:
                for byte in request:
                    s.sendall(bytes([byte]))
                    time.sleep(1)
                    # The server closing shows as an empty read.
                    s.settimeout(0.001)
                    try:
                        if s.recv(1) == b'':
                            break
                    except (socket.timeout, BlockingIOError):
                        pass
                    s.settimeout(60)
                else:
                    outcome['answered'] = True
            except (ConnectionResetError, BrokenPipeError):
                pass
        outcome['seconds'] = time.monotonic() - start

    thread = threading.Thread(target=slow)
    thread.start()
    time.sleep(1.5)
    for _ in range(3):
        start = time.monotonic()
        status, _, _ = get(port, '/tiles/14/8580/5737.png')
        check(status == 200 and time.monotonic() - start < 3,
              'while a slow client trickles: status %s after %.1f s' % (status, time.monotonic() - start))
    thread.join()
    check('answered' not in outcome and outcome.get('seconds', 99) < 12,
          'the slow client was not cut off: %r (request %d bytes)' % (outcome, len(request)))
    status, _, _ = get(port, '/map.json')
    check(status == 200, 'after the slow client: status %s' % status)


def check_idle_connection(port):
    start = time.monotonic()
    with socket.create_connection(('127.0.0.1', port), timeout=30) as s:
        closed = s.recv(1) == b''
    seconds = time.monotonic() - start
    check(closed and seconds < 10, 'an idle connection stayed open %.1f s' % seconds)


def check_stop_in_flight(server):
    """SIGTERM while a request is half sent: it is still answered, then the server ends with 0."""
    with socket.create_connection(('127.0.0.1', server.port), timeout=30) as s:
        s.sendall(b'GET /tiles/15/17160/11475.png HTTP/1.1\r\nHost: x\r\n')
        time.sleep(0.5)
        server.process.send_signal(signal.SIGTERM)
        time.sleep(0.5)
        s.sendall(b'\r\n')
        answer = b''
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            answer += chunk
    check(answer.startswith(b'HTTP/1.1 200'), 'the request in flight at SIGTERM got %r' % answer[:60])
    code, err = server.stop()
    check(code == 0, 'SIGTERM: exit status %s, %s' % (code, err[-500:]))


def check_map_without_tiles(map_file):
    """A map in another projection than the tilings' answers tiles with a reason, and the rest."""
    utm = os.path.join(os.path.dirname(map_file), 'utm.qvf1')
    subprocess.run([skelbor, '-project=utm', sample, utm], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    with Server(galdrimon, [utm], '--threads=1') as server:
        status, _, body = get(server.port, '/tiles/15/17160/11475.png')
        check(status == 500 and b'Web Mercator' in body, 'tile of a UTM map: %s %r' % (status, body[:100]))
        status, _, _ = get(server.port, '/route?points=' + town)
        check(status == 200, 'route on a UTM map: status %s' % status)


def main():
    map_file = compile_sample(skelbor, sample, output)
    with Server(galdrimon, [map_file], '--threads=2') as server:
        run_cases(server.port)
        check_tags(server.port)
        check_slow_client(server.port)
        check_idle_connection(server.port)
        check_stop_in_flight(server)
    check_map_without_tiles(map_file)
    if failures:
        sys.exit('%d failures' % len(failures))
    print('all passed')


main()
