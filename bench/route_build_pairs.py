#!/usr/bin/env python3
"""Whole skelbor runs of one or more builds on one input, taking turns, beside routino's
planetsplitter: the wall time of each run as this process sees it (from the start of the
child to the return of its wait), every output removed before its run, so that no run
writes over a map and pays for the old one's removal.

    bench/route_build_pairs.py [--rounds N] [--route KIND] [--no-peer] [--tail]
                               INPUT NAME=SKELBOR [NAME=SKELBOR ...]

INPUT is an .osm file, or a number N for an N x N street grid (bench/street_grid_osm.py)
made in the temporary folder. The builds run in turns, their order reversed every other
round (planetsplitter last in each round), by default 20 rounds with -route=c. Printed per
program: the median and least wall milliseconds, the median of the rounds' own ratios to
the first build and to planetsplitter, and the machine's load over the rounds. With --tail
the builds' log is read as it comes, and the milliseconds from the route table's log line,
and from the run's last log line, to the end of the process are given too (the table's
end, the text index, the commit and the process's exit; the exit alone).

On a shared machine single runs move by a tenth and more: compare builds only within one
call, and take the ratios rather than the times. Needs python3, and planetsplitter with
/usr/share/routino/tagging.xml unless --no-peer is given. Everything goes into a temporary
folder removed at the end.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TAGGING = "/usr/share/routino/tagging.xml"


def empty(folder):
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isdir(path):
            shutil.rmtree(path)
        else:
            os.remove(path)


def failed(command, status):
    sys.exit("%s ended with status %d" % (" ".join(command), status))


def timed(command):
    start = time.perf_counter()
    status = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False).returncode
    elapsed = (time.perf_counter() - start) * 1000
    if status != 0:
        failed(command, status)
    return elapsed


def timed_with_tail(command):
    """Wall ms of the run, and ms from its route table's log line and its last log line to
    its end (None where the log had no such line)."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    table = last = None
    for line in child.stderr:
        now = time.perf_counter()
        if b"route table (" in line:
            table = now
        last = now
    status = child.wait()
    end = time.perf_counter()
    if status != 0:
        failed(command, status)
    since = lambda t: (end - t) * 1000 if t is not None else None
    return (end - start) * 1000, since(table), since(last)


def quartiles(values):
    if len(values) < 2:
        return values[0], values[0]
    q = statistics.quantiles(values, n=4)
    return q[0], q[2]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--route", default="c")
    parser.add_argument("--no-peer", action="store_true")
    parser.add_argument("--tail", action="store_true")
    parser.add_argument("input")
    parser.add_argument("builds", nargs="+", metavar="NAME=SKELBOR")
    args = parser.parse_args()
    builds = []
    for given in args.builds:
        name, sep, program = given.partition("=")
        if not sep or not name or not os.access(program, os.X_OK):
            sys.exit("not NAME=SKELBOR with an executable program: " + given)
        builds.append((name, os.path.abspath(program)))
    if args.rounds < 1:
        sys.exit("--rounds must be at least 1")
    peer = not args.no_peer
    if peer and (shutil.which("planetsplitter") is None or not os.path.exists(TAGGING)):
        sys.exit("planetsplitter or " + TAGGING + " missing (--no-peer runs without it)")

    work = tempfile.mkdtemp(prefix="route-build-pairs-")
    try:
        if args.input.isdigit():
            source = os.path.join(work, "grid.osm")
            subprocess.run([sys.executable, os.path.join(HERE, "street_grid_osm.py"), args.input, source], check=True)
        else:
            source = os.path.abspath(args.input)
        out = os.path.join(work, "out")
        os.mkdir(out)
        walls = {name: [] for name, _ in builds}
        tables = {name: [] for name, _ in builds}
        tails = {name: [] for name, _ in builds}
        peers = []
        loads = []
        for round_ in range(args.rounds):
            loads.append(os.getloadavg()[0])
            for name, program in builds if round_ % 2 == 0 else builds[::-1]:
                empty(out)
                command = [program, "-route=" + args.route, source, os.path.join(out, "map.qvf1")]
                if args.tail:
                    wall, table, last = timed_with_tail(command)
                    if table is not None:
                        tables[name].append(table)
                    if last is not None:
                        tails[name].append(last)
                else:
                    wall = timed(command)
                walls[name].append(wall)
            if peer:
                empty(out)
                folder = os.path.join(out, "routino")
                os.mkdir(folder)
                peers.append(timed(["planetsplitter", "--dir=" + folder, "--tagging=" + TAGGING, source]))
        empty(out)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("%d rounds, -route=%s, load %.1f to %.1f" % (args.rounds, args.route, min(loads), max(loads)))
    first = builds[0][0]
    for name, _ in builds:
        line = "%-12s median %7.1f ms, least %7.1f" % (name, statistics.median(walls[name]), min(walls[name]))
        if name != first:
            line += ", / %s %.3f" % (first, statistics.median(a / b for a, b in zip(walls[name], walls[first])))
        if peer:
            line += ", / planetsplitter %.3f" % statistics.median(a / b for a, b in zip(walls[name], peers))
        print(line)
        if args.tail and tails[name]:
            low, high = quartiles(tails[name])
            print("%-12s from the table's line to the end %.2f ms, from the last line %.2f (quartiles %.2f, %.2f)"
                  % ("", statistics.median(tables[name]) if tables[name] else float("nan"),
                     statistics.median(tails[name]), low, high))
    if peer:
        print("%-12s median %7.1f ms, least %7.1f" % ("planetsplitter", statistics.median(peers), min(peers)))


if __name__ == "__main__":
    main()
