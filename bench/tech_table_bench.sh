#!/bin/sh
# The turn-expanded contraction hierarchy builder (bench/tech_bench) on the Monaco and
# Ostankino extracts and on 16 copies of Monaco one degree of longitude apart, against the
# contraction-hierarchy route table (skelbor -route=c minus skelbor -route=no) and routino's
# planetsplitter on the same .osm file. Per file: tech_bench for the car profile without hub
# labels, and with them on one thread and on every hardware thread (each phase's seconds,
# peak memory, nodes, arcs, shortcuts, mean label size); the contraction-hierarchy step's
# seconds; planetsplitter's seconds and peak memory. Everything is written to a temporary
# folder removed at the end.
#
#   bench/tech_table_bench.sh [build directory]
#
# Needs /usr/bin/time, python3 and planetsplitter (Debian package routino).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
data=$here/../../shared/data/osm
skelbor=$build/skelbor
bench=$build/bench/tech_bench
tagging=/usr/share/routino/tagging.xml
. "$here/bench_setup.sh"
need_programs /usr/bin/time planetsplitter python3 "$skelbor" "$bench"
make_work

# 16 copies of Monaco one degree apart, node identifiers offset by copy x 10^10, ways and
# relations numbered densely per copy.
python3 "$here/osm_copies.py" "$data/monaco-2021-04-21.osm" "$work/copies.osm"

seconds() { /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -n 1; }

for input in "$data/monaco-2021-04-21.osm" "$data/moscow-ostankino-api-unordered.osm" "$work/copies.osm"; do
    [ -r "$input" ] || { echo "skipped (absent): $input"; continue; }
    echo "== $(basename "$input")"
    "$skelbor" "$input" "$work/map.qvf1" 2>"$work/skelbor.log" || { cat "$work/skelbor.log" >&2; exit 1; }
    echo "-- tech_bench, car, no labels"
    "$bench" "$work/map.qvf1" 2>/dev/null
    echo "-- tech_bench, car, labels on 1 thread"
    "$bench" -hublabels -threads=1 "$work/map.qvf1" 2>/dev/null
    echo "-- tech_bench, car, labels on every hardware thread ($(nproc))"
    "$bench" -hublabels "$work/map.qvf1" 2>/dev/null
    without=$(seconds "$skelbor" -route=no "$input" "$work/no.qvf1")
    with=$(seconds "$skelbor" -route=c "$input" "$work/c.qvf1")
    echo "-- contraction hierarchy (-route=c minus -route=no): $(echo "$with $without" | awk '{printf "%.2f s, %d KiB peak", $1 - $3, $2}')"
    mkdir -p "$work/routino"
    routino=$(seconds planetsplitter --dir="$work/routino" --tagging="$tagging" "$input")
    rm -rf "$work/routino"
    echo "-- planetsplitter: $(echo "$routino" | awk '{printf "%s s, %d KiB peak", $1, $2}')"
done
