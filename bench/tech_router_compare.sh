#!/bin/sh
# The TECH router against routino's library, in-process (bench/tech_router_bench): skelbor
# compiles the map with the TECH table without and with hub labels (-route=tech,
# -route=tech -hublabels=yes) and with the contraction-hierarchy table (-route=c), and
# planetsplitter builds routino's database from the same .osm file, with the package's
# tagging rules, into a temporary folder removed at the end. The build times (wall clock,
# seconds) and the bytes of the maps, of their TECH tables and of routino's database are
# printed first.
#
#   bench/tech_router_compare.sh [build directory] [.osm file] [pairs] [matrix side] [seed]
#
# The build directory defaults to ./build (skelbor and bench/tech_router_bench must be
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
bench=$build/bench/tech_router_bench
tagging=/usr/share/routino/tagging.xml
. "$here/bench_setup.sh"
need_programs planetsplitter "$skelbor" "$bench"
need_files "$file" "$tagging"
make_work
prepare_osm
seconds() { date +%s.%N; }
for kind in "tech" "tech -hublabels=yes" "c"; do
    name=$(echo "$kind" | tr -c 'a-z\n' '-')
    began=$(seconds)
    # shellcheck disable=SC2086
    "$skelbor" -route=$kind "$file" "$work/map-$name.qvf1" 2>"$work/skelbor.log" || { cat "$work/skelbor.log" >&2; exit 1; }
    ended=$(seconds)
    table=$(sed -n 's/.*info: route table ([^)]*): \([0-9][0-9]*\) bytes.*/\1/p' "$work/skelbor.log" | head -n 1)
    echo "skelbor -route=$kind: $(echo "$ended - $began" | bc) s, map $(stat -c %s "$work/map-$name.qvf1") bytes, route table ${table:-?} bytes"
done
mkdir "$work/routino"
began=$(seconds)
planetsplitter --dir="$work/routino" --tagging="$tagging" "$routino_file" >/dev/null 2>&1
ended=$(seconds)
echo "planetsplitter: $(echo "$ended - $began" | bc) s, database $(du -sb "$work/routino" | cut -f1) bytes"
"$bench" "$work/map-tech--hublabels-yes.qvf1" "$work/routino" "$pairs" "$side" "$seed" "$work/map-c.qvf1"
