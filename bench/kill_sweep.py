#!/usr/bin/env python3
"""Kills skelbor runs at random moments and checks what they leave: the set of files of an
output (the map with the side file of -route=cs or -route=tech, or with the tile maps of
-route=ct{N} or -route=tt{N}) must be, right after the kill, the set an earlier run wrote or
the complete set of the killed run, or a set the killed run had begun to put in place (its
record of the renames, "*.commit", is then there); after the next run, the whole set of that
run with no temporary file beside it.

    bench/kill_sweep.py SKELBOR INPUT.osm ROUTE [--kills 20] [--signal KILL|INT|mixed]
                        [--seed 1] [--work DIR]

Every run writes m.qvf1 (and its side file or tile maps) in a work folder. The earlier set is
written with -copyright=earlier, the killed runs and the next runs with -copyright=later, so
that every file of the two sets differs. For each kill: the earlier set is put in place, a run
is started and killed after a random fraction of an undisturbed run's time, the folder is
classified, then a next run is made and the folder checked again. The kinds of result:

    earlier      the files at the output names are the earlier set
    later        ... the complete set of the killed run
    committing   a mixture, with the killed run's record of its renames beside it (a later
                 run finishes the set)
    torn         any other mixture, or a file of neither set (a map that opens but holds an
                 incomplete route section, say): what must never happen
    finished     the run ended before the signal came

For a tiled route kind the input must straddle a line of the degree grid
(bench/shift_osm.py moves a small extract over one). The work folder is removed at the end
unless --work is given.
"""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

MAP = "m.qvf1"


def is_temporary(name):
    return ".partial-" in name


def files_of(folder):
    result = {}
    for name in os.listdir(folder):
        if name == "log.txt":
            continue
        with open(os.path.join(folder, name), "rb") as f:
            result[name] = f.read()
    return result


def run(skelbor, folder, input_path, route, copyright):
    command = [skelbor, "-route=" + route, "-copyright=" + copyright, input_path, MAP]
    with open(os.path.join(folder, "log.txt"), "wb") as log:
        return subprocess.Popen(command, cwd=folder, stderr=log, stdout=subprocess.DEVNULL)


def reference(skelbor, work, input_path, route, copyright):
    folder = os.path.join(work, "reference-" + copyright)
    os.makedirs(folder)
    start = time.monotonic()
    if run(skelbor, folder, input_path, route, copyright).wait() != 0:
        sys.exit("the undisturbed run failed: see " + os.path.join(folder, "log.txt"))
    seconds = time.monotonic() - start
    files = files_of(folder)
    shutil.rmtree(folder)
    return files, seconds


def classify(left, earlier, later):
    names = {name for name in left if not is_temporary(name)}
    committing = any(name.endswith(".commit") for name in left)
    in_place = {name: left[name] for name in names}
    if in_place == earlier:
        return "earlier"
    if in_place == later:
        return "later"
    if committing and all(in_place.get(name) in (earlier.get(name), later.get(name)) for name in names):
        return "committing"
    return "torn"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("skelbor")
    parser.add_argument("input")
    parser.add_argument("route")
    parser.add_argument("--kills", type=int, default=20)
    parser.add_argument("--signal", choices=["KILL", "INT", "mixed"], default="KILL")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--work")
    args = parser.parse_args()
    skelbor = os.path.abspath(args.skelbor)
    input_path = os.path.abspath(args.input)
    work = args.work or tempfile.mkdtemp(prefix="kill-sweep-")
    os.makedirs(work, exist_ok=True)
    randomness = random.Random(args.seed)
    try:
        earlier, _ = reference(skelbor, work, input_path, args.route, "earlier")
        later, seconds = reference(skelbor, work, input_path, args.route, "later")
        if sorted(earlier) != sorted(later) or any(earlier[name] == later[name] for name in earlier):
            sys.exit("the two references do not differ in every file")
        print("route=%s, %d files in a set, an undisturbed run takes %.2f s" % (args.route, len(later), seconds))
        counts = {}
        failures = 0
        for kill in range(args.kills):
            folder = os.path.join(work, "kill-%d" % kill)
            os.makedirs(folder)
            for name, data in earlier.items():
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
            number = {"KILL": signal.SIGKILL, "INT": signal.SIGINT}.get(args.signal)
            if number is None:
                number = signal.SIGKILL if kill % 2 == 0 else signal.SIGINT
            delay = randomness.uniform(0.05, 1.0) * seconds
            process = run(skelbor, folder, input_path, args.route, "later")
            time.sleep(delay)
            process.send_signal(number)
            status = process.wait()
            left = files_of(folder)
            kind = "finished" if status == 0 else classify(left, earlier, later)
            temporaries = sorted(name for name in left if is_temporary(name))
            # The next run cleans up and writes its own whole set.
            if run(skelbor, folder, input_path, args.route, "later").wait() != 0:
                kind += ", next run failed"
            after = files_of(folder)
            if after != later:
                kind += ", next run left " + " ".join(sorted(set(after) - set(later)) or ["a wrong set"])
            counts[kind] = counts.get(kind, 0) + 1
            failures += kind.startswith("torn") or "next run" in kind
            print("kill %2d: SIG%s after %.2f s: %s; %d temporary files right after"
                  % (kill, signal.Signals(number).name[3:], delay, kind, len(temporaries)))
            shutil.rmtree(folder)
        print("summary: " + ", ".join("%s %d" % item for item in sorted(counts.items())))
        return 1 if failures else 0
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
