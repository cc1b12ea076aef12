#!/bin/sh
# Whole routes of every router kind against routino's library, in-process
# (bench/whole_route_bench): skelbor compiles the .osm file once per route-table kind (-route=a,
# t, tc, c, tech), planetsplitter builds routino's database from the same file with the
# package's tagging rules, all into a temporary folder removed at the end.
#
#   bench/whole_route_compare.sh [build directory] [.osm file] [pairs] [area] [seed] [dump file]
#
# The build directory defaults to ./build (skelbor and bench/whole_route_bench must be built,
# the latter with libroutino-dev installed for routino's figures); the file to the Monaco
# extract of the shared sample data, 1000 pairs of points on the map's roads that routino
# routes, anywhere on the map or in an area ("west,south,east,north" in degrees; "all" for
# the whole map); each router's refusals among them are counted. A dump file receives every route
# in full precision, to compare two builds with. Times are of the thread clock, the least of
# passes 2 to 5 for each pair.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
file=${2:-$here/../../shared/data/osm/monaco-2021-04-21.osm}
pairs=${3:-1000}
area=${4:-all}
seed=${5:-1}
dump=${6:-}
skelbor=$build/skelbor
bench=$build/bench/whole_route_bench
tagging=/usr/share/routino/tagging.xml
. "$here/bench_setup.sh"
need_programs planetsplitter "$skelbor" "$bench"
need_files "$file" "$tagging"
make_work
prepare_osm
maps=""
for kind in a t tc c tech; do
    "$skelbor" -route=$kind "$file" "$work/map-$kind.qvf1" 2>"$work/skelbor.log" || { cat "$work/skelbor.log" >&2; exit 1; }
    maps="$maps $kind=$work/map-$kind.qvf1"
done
mkdir "$work/routino"
planetsplitter --dir="$work/routino" --tagging="$tagging" "$routino_file" >/dev/null 2>&1 ||
    { echo "planetsplitter failed" >&2; exit 1; }
[ "$area" = all ] && area_option="" || area_option="-area=$area"
# shellcheck disable=SC2086
"$bench" -clock=thread -passes=5 -pairs="$pairs" $area_option -seed="$seed" -routino="$work/routino" ${dump:+-dump="$dump"} $maps
