#!/bin/sh
# Times a whole compile (skelbor with its default options, so with the A* route table and the
# full text index, and once more with -route=no) of OpenStreetMap files on all processors and
# on one processor (taskset -c 0), next to the OpenStreetMap import alone
# (bench/osm_import_bench) and a plain parse of the same file by osmium ("osmium cat -f
# blackhole"), all in one run, with user time, peak memory, the ratios of wall time and of
# peak memory to the parse's, and the speed-up from one processor to all.
#
#   bench/compile_bench.sh [build directory] [.osm file] [runs]
#
# The build directory defaults to ./build (skelbor and osm_import_bench must be built);
# runs (the median by wall time is shown) to 5. Without a file (or with "-") it measures the
# Monaco extract of the shared sample data, then a mid-sized input of about 25 MB and a
# large one of about 93 MB that bench/make_large_osm.py generates into a temporary
# directory, removed afterwards.
# The machine's load average is printed with each table: on a shared machine, read the
# user times beside the wall times.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
file=${2:--}
runs=${3:-5}
skelbor=$build/skelbor
import=$build/bench/osm_import_bench
for tool in /usr/bin/time taskset osmium "$skelbor" "$import"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "missing: $tool" >&2; exit 1; }
done
work=$(mktemp -d)
# Removed however the script ends: a signal (an interrupt, or the reader of its output
# going away, as with "| head") ends it through the exit trap.
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT PIPE TERM

# The median run by wall time; /usr/bin/time gives wall, user and system seconds and the
# peak RSS in KiB. The command's own output goes to a file in the work directory.
measure() {
    : >"$work/runs"
    i=0
    while [ "$i" -lt "$runs" ]; do
        line=$(cd "$work" && { /usr/bin/time -f '%e %U %S %M' "$@" >"$work/out.log" 2>&1 || true; } && tail -n 1 "$work/out.log")
        case $line in
            *[!0-9.\ ]*|"") echo "failed: $*" >&2; tail -n 5 "$work/out.log" >&2; exit 1 ;;
        esac
        echo "$line" >>"$work/runs"
        i=$((i + 1))
    done
    sort -n -k1,1 "$work/runs" | sed -n "$(((runs + 1) / 2))p"
}

cores=$(nproc)
bench_file() {
    file=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    [ -r "$file" ] || { echo "cannot read $file" >&2; exit 1; }
    parse=$(measure osmium cat -f blackhole "$file")
    imported=$(measure "$import" "$file" 1)
    imported_one=$(measure taskset -c 0 "$import" "$file" 1)
    # The map holds its own file name: every run writes map.qvf1 in the work directory.
    all=$(measure "$skelbor" map.qvf1 "$file")
    mv "$work/map.qvf1" "$work/all.qvf1"
    one=$(measure taskset -c 0 "$skelbor" map.qvf1 "$file")
    mv "$work/map.qvf1" "$work/one.qvf1"
    cmp -s "$work/all.qvf1" "$work/one.qvf1" && same=yes || same=NO
    noroute=$(measure "$skelbor" -route=no map.qvf1 "$file")
    noroute_one=$(measure taskset -c 0 "$skelbor" -route=no map.qvf1 "$file")

    echo "file: $file ($(wc -c <"$file") bytes), $cores processors, load average $(cut -d' ' -f1-3 /proc/loadavg), median of $runs"
    printf '%-34s %8s %8s %8s %10s %11s %11s\n' "" "wall s" "user s" "sys s" "peak MiB" "wall/parse" "peak/parse"
    row "parse (osmium cat -f blackhole)" "$parse"
    row "import (osm_import_bench)" "$imported"
    row "import, one processor" "$imported_one"
    row "compile, all processors" "$all"
    row "compile, one processor" "$one"
    row "compile -route=no, all processors" "$noroute"
    row "compile -route=no, one processor" "$noroute_one"
    echo "$imported_one $imported" | awk '{ if ($5 > 0) printf "import speed-up, one to all processors: %.2f\n", $1 / $5 }'
    echo "$one $all" | awk '{ if ($5 > 0) printf "compile speed-up, one to all processors: %.2f\n", $1 / $5 }'
    echo "$noroute_one $noroute" | awk '{ if ($5 > 0) printf "compile -route=no speed-up, one to all processors: %.2f\n", $1 / $5 }'
    echo "maps identical on one and all processors: $same"
}
row() {
    echo "$2 $parse" | awk -v name="$1" '{printf "%-34s %8.2f %8.2f %8.2f %10.1f %11.2f %11.2f\n", name, $1, $2, $3, $4 / 1024, ($5 > 0 ? $1 / $5 : 0), ($8 > 0 ? $4 / $8 : 0)}'
}

if [ "$file" != "-" ]; then
    bench_file "$file"
else
    bench_file "$here/../../shared/data/osm/monaco-2021-04-21.osm"
    echo
    python3 "$here/make_large_osm.py" "$work/mid.osm" --size-mb 25 >/dev/null
    bench_file "$work/mid.osm"
    rm -f "$work/mid.osm"
    echo
    python3 "$here/make_large_osm.py" "$work/large.osm" >/dev/null
    bench_file "$work/large.osm"
fi
