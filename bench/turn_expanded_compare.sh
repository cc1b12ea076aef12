#!/bin/sh
# The turn-expanded router against the A* router and routino's library, in-process
# (bench/turn_expanded_bench): skelbor compiles the map twice, with the turn-expanded graph
# (-route=t) and with the compact table (-route=tc), and planetsplitter builds routino's
# database from the same .osm file, with the package's tagging rules, into a temporary
# folder removed at the end. The build times (wall clock, seconds) and the bytes of the
# maps' route tables and of routino's database are printed first.
#
#   bench/turn_expanded_compare.sh [build directory] [.osm file] [pairs] [matrix side] [seed]
#
# The build directory defaults to ./build (skelbor and bench/turn_expanded_bench must be
# built, the latter with libroutino-dev installed for routino's figures); the file to the
# Monaco extract of the shared sample data, 1000 pairs and a 100 x 100 matrix.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
file=${2:-$here/../../shared/data/osm/monaco-2021-04-21.osm}
pairs=${3:-1000}
side=${4:-100}
seed=${5:-1}
skelbor=$build/skelbor
bench=$build/bench/turn_expanded_bench
tagging=/usr/share/routino/tagging.xml
. "$here/bench_setup.sh"
need_programs planetsplitter "$skelbor" "$bench"
need_files "$file" "$tagging"
make_work
prepare_osm
seconds() { date +%s.%N; }
for kind in t tc; do
    began=$(seconds)
    "$skelbor" -route=$kind "$file" "$work/map-$kind.qvf1" 2>"$work/skelbor.log" || { cat "$work/skelbor.log" >&2; exit 1; }
    ended=$(seconds)
    table=$(sed -n 's/.*info: route table (turn-expanded[^)]*): .* \([0-9][0-9]*\) bytes.*/\1/p' "$work/skelbor.log")
    echo "skelbor -route=$kind: $(echo "$ended - $began" | bc) s, map $(stat -c %s "$work/map-$kind.qvf1") bytes, route table $table bytes"
done
mkdir "$work/routino"
began=$(seconds)
planetsplitter --dir="$work/routino" --tagging="$tagging" "$routino_file" >/dev/null 2>&1
ended=$(seconds)
echo "planetsplitter: $(echo "$ended - $began" | bc) s, database $(du -sb "$work/routino" | cut -f1) bytes"
"$bench" "$work/map-t.qvf1" "$work/routino" "$pairs" "$side" "$seed" "$work/map-tc.qvf1"
