#!/bin/sh
# Times a whole compile (skelbor with default options except -route=no, so with the full
# text index) of OpenStreetMap files on all processors and on one processor (taskset -c
# 0), next to the OpenStreetMap import alone (bench/osm_import_bench) and a plain parse of
# the same file by osmium ("osmium cat -f blackhole"), all in one run, with user time, peak
# memory, the ratios to the parse time and the speed-up from one processor to all.
#
#   bench/compile_bench.sh [build directory] [.osm file] [runs]
#
# The build directory defaults to ./build (skelbor and osm_import_bench must be built);
# runs (best of, by wall time) to 3. Without a file (or with "-") it measures the Monaco
# extract of the shared sample data and then a large input of about 93 MB that
# bench/make_large_osm.py generates into a temporary directory, removed afterwards.
# The machine's load average is printed with each table: on a shared machine, read the
# user times beside the wall times.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
file=${2:--}
runs=${3:-3}
skelbor=$build/skelbor
import=$build/bench/osm_import_bench
for tool in /usr/bin/time taskset osmium "$skelbor" "$import"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "missing: $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# Best of the runs by wall time; /usr/bin/time gives wall, user and system seconds and the
# peak RSS in KiB. The command's own output goes to a file in the work directory.
measure() {
    best=""
    i=0
    while [ "$i" -lt "$runs" ]; do
        line=$(cd "$work" && { /usr/bin/time -f '%e %U %S %M' "$@" >"$work/out.log" 2>&1 || true; } && tail -n 1 "$work/out.log")
        case $line in
            *[!0-9.\ ]*|"") echo "failed: $*" >&2; tail -n 5 "$work/out.log" >&2; exit 1 ;;
        esac
        if [ -z "$best" ] || [ "$(echo "$line $best" | awk '{print ($1 < $5)}')" = 1 ]; then
            best=$line
        fi
        i=$((i + 1))
    done
    echo "$best"
}

cores=$(nproc)
bench_file() {
    file=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    [ -r "$file" ] || { echo "cannot read $file" >&2; exit 1; }
    parse=$(measure osmium cat -f blackhole "$file")
    imported=$(measure "$import" "$file" 1)
    imported_one=$(measure taskset -c 0 "$import" "$file" 1)
    # The map holds its own file name: both runs write map.qvf1 in the work directory.
    all=$(measure "$skelbor" -route=no map.qvf1 "$file")
    mv "$work/map.qvf1" "$work/all.qvf1"
    one=$(measure taskset -c 0 "$skelbor" -route=no map.qvf1 "$file")
    mv "$work/map.qvf1" "$work/one.qvf1"
    cmp -s "$work/all.qvf1" "$work/one.qvf1" && same=yes || same=NO

    echo "file: $file ($(wc -c <"$file") bytes), $cores processors, load average $(cut -d' ' -f1-3 /proc/loadavg), best of $runs"
    printf '%-34s %8s %8s %8s %10s %8s\n' "" "wall s" "user s" "sys s" "peak MiB" "/ parse"
    row "parse (osmium cat -f blackhole)" "$parse"
    row "import (osm_import_bench)" "$imported"
    row "import, one processor" "$imported_one"
    row "compile, all processors" "$all"
    row "compile, one processor" "$one"
    echo "$imported_one $imported" | awk '{ if ($5 > 0) printf "import speed-up, one to all processors: %.2f\n", $1 / $5 }'
    echo "$one $all" | awk '{ if ($5 > 0) printf "compile speed-up, one to all processors: %.2f\n", $1 / $5 }'
    echo "maps identical on one and all processors: $same"
}
row() {
    echo "$2 $parse" | awk -v name="$1" '{printf "%-34s %8.2f %8.2f %8.2f %10.1f %8.2f\n", name, $1, $2, $3, $4 / 1024, ($5 > 0 ? $1 / $5 : 0)}'
}

if [ "$file" != "-" ]; then
    bench_file "$file"
else
    bench_file "$here/../../shared/data/osm/monaco-2021-04-21.osm"
    echo
    python3 "$here/make_large_osm.py" "$work/large.osm" >/dev/null
    bench_file "$work/large.osm"
fi
