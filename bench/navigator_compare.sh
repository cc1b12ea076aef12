#!/bin/sh
# The navigator against routino's library, in-process (bench/navigator_bench): skelbor
# compiles the map and planetsplitter builds routino's database from the same .osm file, with
# the package's tagging rules, into a temporary folder removed at the end.
#
#   bench/navigator_compare.sh [build directory] [.osm file] [routes] [seed]
#
# The build directory defaults to ./build (skelbor and bench/navigator_bench must be built,
# the latter with libroutino-dev installed for routino's figures); the file to the Monaco
# extract of the shared sample data, 100 routes.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
file=${2:-$here/../../shared/data/osm/monaco-2021-04-21.osm}
routes=${3:-100}
seed=${4:-1}
tagging=/usr/share/routino/tagging.xml
. "$here/bench_setup.sh"
need_programs planetsplitter "$build/skelbor" "$build/bench/navigator_bench"
need_files "$file"
make_work
"$build/skelbor" "$file" "$work/map.qvf1" 2>"$work/skelbor.log" || { cat "$work/skelbor.log" >&2; exit 1; }
mkdir "$work/routino"
planetsplitter --dir="$work/routino" --tagging="$tagging" "$file" >/dev/null 2>&1
"$build/bench/navigator_bench" "$work/map.qvf1" "$work/routino" "$routes" "$seed"
