"""Running `galdrimon serve` for the tests: the sample map compiled with skelbor into the
test's output folder, the server started on a port the system chooses, its address read from
the first line it prints, and SIGTERM at the end."""
import os
import re
import signal
import subprocess
import sys
import time


def compile_sample(skelbor, sample, folder):
    os.makedirs(folder, exist_ok=True)
    map_file = os.path.join(folder, 'sample.qvf1')
    result = subprocess.run([skelbor, sample, map_file], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True)
    if result.returncode != 0 or not os.path.exists(map_file):
        sys.exit('skelbor failed (%d): %s' % (result.returncode, result.stderr[-2000:]))
    return map_file


class Server:
    """The server as a child process; use with `with`."""

    def __init__(self, galdrimon, maps, *options):
        self.process = subprocess.Popen([galdrimon, 'serve', *maps, '--listen=127.0.0.1:0', *options],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        match = re.search(r'http://127\.0\.0\.1:(\d+)/', line)
        if not match:
            self.process.kill()
            _, err = self.process.communicate()
            sys.exit('galdrimon serve did not start: %r %s' % (line, err[-2000:]))
        self.port = int(match.group(1))
        self.url = 'http://127.0.0.1:%d/' % self.port

    def stop(self, timeout=20):
        """SIGTERM; the exit status, and what it wrote on standard error."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            _, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            _, err = self.process.communicate()
            return None, err
        return self.process.returncode, err

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()


def wait_until(condition, timeout, step=0.1):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()
