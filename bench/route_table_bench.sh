#!/bin/sh
# The A* route table of skelbor against routino's planetsplitter on the same .osm file:
# skelbor compiles the map with and without its route table (-route=a, -route=no), the
# difference in peak memory being the table's; the table step alone is timed in-process
# (route_graph_bench, open the map, build the graph, write the table); planetsplitter builds its
# routing database with the package's tagging rules. Best of three runs of each, with the
# peak resident memory; then the time to read the stored table against building the graph
# from the map's roads (route_graph_bench).
#
#   bench/route_table_bench.sh [build directory] [.osm file]
#
# The build directory defaults to ./build (skelbor and bench/route_graph_bench must be
# built); the file to the Monaco extract of the shared sample data.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
file=${2:-$here/../../shared/data/osm/monaco-2021-04-21.osm}
skelbor=$build/skelbor
graphs=$build/bench/route_graph_bench
tagging=/usr/share/routino/tagging.xml
. "$here/bench_setup.sh"
need_programs /usr/bin/time planetsplitter "$skelbor" "$graphs"
need_files "$file" "$tagging"
make_work

# Best of three runs; /usr/bin/time gives wall seconds and peak RSS in KiB.
measure() {
    best=""
    for i in 1 2 3; do
        line=$(/usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -n 1)
        if [ -z "$best" ] || [ "$(echo "$line" | awk -v b="$best" '{split(b, a, " "); print ($1 < a[1])}')" = 1 ]; then
            best=$line
        fi
    done
    echo "$best"
}

with=$(measure "$skelbor" -route=a "$file" "$work/with.qvf1")
without=$(measure "$skelbor" -route=no "$file" "$work/without.qvf1")
mkdir -p "$work/routino"
routino=$(measure planetsplitter --dir="$work/routino" --tagging="$tagging" "$file")

# The table's bytes: from section 10 to the text index, from the header's directory.
bytes=$(python3 - "$work/with.qvf1" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read(4096)
width = b[8]
count = struct.unpack('>H', b[13:15])[0]
d = {}
for i in range(count):
    o = 15 + i * (2 + width)
    d[struct.unpack('>H', b[o:o + 2])[0]] = int.from_bytes(b[o + 2:o + 2 + width], 'big')
print(d.get(8, 0) - d.get(10, 0))
PY
)
routinoBytes=$(du -sb "$work/routino" | cut -f1)

# The table step alone (open the map, build the graph, write the table), in milliseconds.
step=$("$graphs" "$work/with.qvf1" --benchmark_filter=WriteAStar --benchmark_format=csv 2>/dev/null |
       awk -F, '/WriteAStar/ {print $3}')

echo "file: $file"
echo "$with"    | awk '{printf "skelbor -route=a:  %6.2f s  peak RSS %7.1f MiB\n", $1, $2 / 1024}'
echo "$without" | awk '{printf "skelbor -route=no: %6.2f s  peak RSS %7.1f MiB\n", $1, $2 / 1024}'
echo "$routino" | awk '{printf "planetsplitter:    %6.2f s  peak RSS %7.1f MiB\n", $1, $2 / 1024}'
echo "$with $without $routino $bytes $routinoBytes $step" | awk '{
    m = $2 - $4; t = $9 / 1000;
    printf "route table: %.3f s to build (route_graph_bench), %.1f MiB more peak RSS, %d bytes (routino database: %d bytes)\n", t, m / 1024, $7, $8;
    if ($5 > 0) printf "ratio table build / planetsplitter: %.2f (time), %.2f (peak RSS)\n", t / $5, m / $6;
    if ($5 > 0) printf "ratio whole skelbor -route=a run / planetsplitter (both parse the .osm): %.2f (time), %.2f (peak RSS)\n", $1 / $5, $2 / $6; }'
"$graphs" "$work/with.qvf1" --benchmark_filter='Stored|FromRoads' 
