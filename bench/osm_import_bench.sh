#!/bin/sh
# Times the OpenStreetMap import against a plain XML parse of the same file by osmium
# ("osmium cat -f blackhole": parse everything, write nothing), in one run, with the peak
# resident memory of each, and prints the ratio of the wall-clock times.
#
#   bench/osm_import_bench.sh [build directory] [.osm file]
#
# The build directory defaults to ./build (the benchmark osm_import_bench must be built);
# the file to the Monaco extract of the shared sample data.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
file=${2:-$here/../../shared/data/osm/monaco-2021-04-21.osm}
bench=$build/bench/osm_import_bench
. "$here/bench_setup.sh"
need_programs /usr/bin/time osmium "$bench"
need_files "$file"

# Best of three runs of each; /usr/bin/time gives wall seconds and peak RSS in KiB.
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

import=$(measure "$bench" "$file" 1)
parse=$(measure osmium cat -f blackhole "$file")
echo "file: $file"
echo "$import" | awk '{printf "import (osm_import_bench):       %6.2f s  peak RSS %7.1f MiB\n", $1, $2 / 1024}'
echo "$parse"  | awk '{printf "parse (osmium cat -f blackhole): %6.2f s  peak RSS %7.1f MiB\n", $1, $2 / 1024}'
echo "$import $parse" | awk '{ if ($3 > 0) printf "ratio import / parse: %.2f (time), %.2f (peak RSS)\n", $1 / $3, $2 / $4; else print "ratio: parse too fast to measure" }'
