#!/bin/sh
# Contraction-hierarchy route tables (-route=c) against routino's planetsplitter on the same
# .osm file, for the Monaco extract and for 16 copies of it one degree of longitude apart
# (node identifiers offset by copy x 10^10; ways and relations numbered densely per copy, so
# that their identifiers stay below 2^32, which planetsplitter needs). Per profile (car, walk, bike, hike): the
# route-table step's time (skelbor -route=c minus skelbor -route=no, best of three each), the
# peak resident memory of the -route=c run, the shortcuts added and the bytes of section 11;
# and planetsplitter's time and database size (it builds one database for every profile).
#
#   bench/ch_table_bench.sh [build directory] [.osm file]
#
# The build directory defaults to ./build; the file to the Monaco extract of the shared
# sample data. Needs /usr/bin/time, python3 and planetsplitter (Debian package routino).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
file=${2:-$here/../../shared/data/osm/monaco-2021-04-21.osm}
skelbor=$build/skelbor
tagging=/usr/share/routino/tagging.xml
. "$here/bench_setup.sh"
need_programs /usr/bin/time planetsplitter python3 "$skelbor"
need_files "$file" "$tagging"
make_work

# 16 copies one degree apart in one file.
python3 "$here/osm_copies.py" "$file" "$work/copies.osm"

# Best of three runs: wall seconds and peak RSS in KiB; the last run's log is kept.
measure() {
    log=$1
    shift
    best=""
    for i in 1 2 3; do
        line=$(/usr/bin/time -f '%e %M' "$@" 2>"$log.time" >/dev/null; tail -n 1 "$log.time")
        cp "$log.time" "$log"
        if [ -z "$best" ] || [ "$(echo "$line" | awk -v b="$best" '{split(b, a, " "); print ($1 < a[1])}')" = 1 ]; then
            best=$line
        fi
    done
    echo "$best"
}

# The bytes of section 11: from its position to the next section's, from the directory.
section_bytes() {
    python3 - "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read(4096)
width = b[8]
count = struct.unpack('>H', b[13:15])[0]
d = {}
for i in range(count):
    o = 15 + i * (2 + width)
    d[struct.unpack('>H', b[o:o + 2])[0]] = int.from_bytes(b[o + 2:o + 2 + width], 'big')
start = d.get(11, 0)
ends = [p for p in d.values() if p > start]
import os
print((min(ends) if ends else os.path.getsize(sys.argv[1])) - start if start else 0)
PY
}

for input in "$file" "$work/copies.osm"; do
    name=$(basename "$input")
    without=$(measure "$work/no.log" "$skelbor" -route=no "$input" "$work/no.qvf1")
    mkdir -p "$work/routino"
    routino=$(measure "$work/routino.log" planetsplitter --dir="$work/routino" --tagging="$tagging" "$input")
    routinoBytes=$(du -sb "$work/routino" | cut -f1)
    rm -rf "$work/routino"
    echo "== $name"
    echo "planetsplitter: $(echo "$routino" | awk '{print $1}') s, $(echo "$routino" | awk '{print $2}') KiB peak, $routinoBytes bytes"
    for profile in car walk bike hike; do
        with=$(measure "$work/c.log" "$skelbor" -route=c -routeprofile=$profile "$input" "$work/c.qvf1")
        step=$(echo "$with $without" | awk '{printf "%.2f", $1 - $3}')
        shortcuts=$(grep -o '[0-9]* shortcuts$' "$work/c.log" | tail -n 1 | cut -d' ' -f1)
        bytes=$(section_bytes "$work/c.qvf1")
        echo "$profile: route-table step $step s (whole run $(echo "$with" | awk '{print $1}') s), $(echo "$with" | awk '{print $2}') KiB peak, $shortcuts shortcuts, section 11 $bytes bytes ($(echo "$bytes $routinoBytes" | awk '{printf "%.2f", $1 / $2}') x planetsplitter's database)"
    done
done
