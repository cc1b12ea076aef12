#!/usr/bin/env python3
"""Simulated drives over the Monaco map through navigate_bench: with fixes moved up to 10 m
sideways the navigator reports state 1, then 2, and 7 at the end, never off the route (3 to
5); on these routes, which pass each place once, it never reports turning round and the time
to go never rises by more than 2 s; each language words the turns; the route and the
simulated track are GPX 1.1 by the schema; bad command lines give "error: " and code 15.

    navigate_drive_test.py <skelbor> <navigate_bench> <monaco.osm> <gpx-1.1.xsd>

Exits 77 (skipped) when the extract is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile

# (profile, speed km/h, points, whether the time to go is checked) of drives along a route
# that passes each place once. Walking and cycling routes follow steps and lanes whose
# metres cost many seconds, so that a fix 10 m off to the side of a bend there moves the
# time to go back by more than 2 s: their times are not checked.
FONTVIEILLE_TO_CASINO = ["7.4165,43.7290", "7.4250,43.7380"]
DRIVES = (
    ("car", 30, FONTVIEILLE_TO_CASINO, True),
    ("car", 50, FONTVIEILLE_TO_CASINO, True),
    ("bike", 15, FONTVIEILLE_TO_CASINO, False),
    ("walk", 5, FONTVIEILLE_TO_CASINO, False),
)
LANGUAGES = ("en", "de", "fr", "es", "pt", "se")


def states_of(lines):
    return [int(line.split()[1]) for line in lines if line.startswith("state ")]


def check_drive(bench, map_file, folder, drive, language, seed):
    profile, speed, points, check_time = drive
    name = "%s-%s-%d" % (profile, language, seed)
    route_gpx = os.path.join(folder, name + "-route.gpx")
    track_gpx = os.path.join(folder, name + "-track.gpx")
    command = [bench, "-profile=" + profile, "-language=" + language, "-speed=%d" % speed, "-noise=10",
               "-seed=%d" % seed, "-route=" + route_gpx, "-simulate=" + track_gpx, map_file] + points
    run = subprocess.run(command, capture_output=True, text=True)
    problems = []
    if run.returncode != 0:
        return ["%s: exit %d: %s" % (name, run.returncode, run.stderr.strip())], []
    lines = run.stdout.splitlines()
    states = states_of(lines)
    if states[:2] != [1, 2] or states[-1] != 7:
        problems.append("%s: states %s" % (name, states))
    if any(s in (3, 4, 5, 6) for s in states):
        problems.append("%s: off the route or turning round: %s" % (name, states))
    left = None
    for line in lines:
        if not line.startswith("fix\t"):
            continue
        fields = line.split("\t")
        seconds, state, text = float(fields[4]), int(fields[3]), fields[7] if len(fields) > 7 else ""
        if check_time and left is not None and seconds > left + 2:
            problems.append("%s: time to go rose from %g to %g" % (name, left, seconds))
        left = seconds
        if state == 2 and not text:
            problems.append("%s: no words for the turn in %s" % (name, line))
    if not lines or not lines[-1].startswith("route "):
        problems.append("%s: no route line" % name)
    return problems, [route_gpx, track_gpx]


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    skelbor, bench, osm, schema = sys.argv[1:]
    if not os.path.exists(osm):
        print("skipped: %s not found" % osm)
        return 77
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        map_file = os.path.join(folder, "monaco.qvf1")
        subprocess.run([skelbor, osm, map_file], check=True, capture_output=True)
        gpx_files = []
        for index, drive in enumerate(DRIVES):
            for seed, language in enumerate(LANGUAGES):
                found, files = check_drive(bench, map_file, folder, drive, language, seed + 10 * index)
                problems += found
                gpx_files += files
        if os.path.exists(schema) and shutil.which("xmllint"):
            check = subprocess.run(["xmllint", "--noout", "--nonet", "--schema", schema] + gpx_files,
                                   capture_output=True, text=True)
            if check.returncode != 0:
                problems.append("GPX not valid: " + check.stderr.strip()[:2000])
        else:
            print("note: xmllint or the GPX schema is missing; the GPX files were not validated")
        for arguments, code in ((["-speed=fast", map_file, "7.42,43.73", "7.43,43.74"], 15),
                                (["-noise=10", map_file, "7.42,43.73"], 15),
                                # A missing map: 63, as the library's open gives.
                                ([os.path.join(folder, "missing.qvf1"), "7.42,43.73", "7.43,43.74"], 63)):
            run = subprocess.run([bench] + arguments, capture_output=True, text=True)
            if not run.stderr.startswith("error: ") or run.returncode == 0 or \
                    (code is not None and run.returncode != code):
                problems.append("%s: exit %d, %r" % (arguments, run.returncode, run.stderr))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
