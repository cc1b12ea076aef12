#!/bin/sh
# The contraction-hierarchy router against routino's library and the turn-expanded router,
# in-process (bench/contraction_bench): skelbor compiles the map twice (with the
# contraction hierarchy of the car profile, and plain), and planetsplitter builds routino's
# database from the same .osm file, with the package's tagging rules, into a temporary
# folder removed at the end.
#
#   bench/contraction_compare.sh [build directory] [.osm file] [pairs] [seed]
#
# The build directory defaults to ./build (skelbor and bench/contraction_bench must be
# built, the latter with libroutino-dev installed for routino's figures); the file to the
# Monaco extract of the shared sample data, and 1000 pairs.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
file=${2:-$here/../../shared/data/osm/monaco-2021-04-21.osm}
pairs=${3:-1000}
seed=${4:-1}
skelbor=$build/skelbor
bench=$build/bench/contraction_bench
tagging=/usr/share/routino/tagging.xml
. "$here/bench_setup.sh"
need_programs planetsplitter "$skelbor" "$bench"
need_files "$file" "$tagging"
make_work
prepare_osm
"$skelbor" -route=c "$file" "$work/ch.qvf1" 2>"$work/skelbor.log" || { cat "$work/skelbor.log" >&2; exit 1; }
"$skelbor" "$file" "$work/map.qvf1" 2>"$work/skelbor.log" || { cat "$work/skelbor.log" >&2; exit 1; }
mkdir "$work/routino"
planetsplitter --dir="$work/routino" --tagging="$tagging" "$routino_file" >/dev/null 2>&1
"$bench" "$work/ch.qvf1" "$work/map.qvf1" "$work/routino" "$pairs" "$seed"
