#!/bin/sh
# Times a whole compile (skelbor with default options except -route=no, so with the full
# text index) of one OpenStreetMap file on all processors and on one processor (taskset -c
# 0), next to the OpenStreetMap import alone (bench/osm_import_bench) and a plain parse of
# the same file by osmium ("osmium cat -f blackhole"), all in one run, with peak memory and
# the ratios to the parse time.
#
#   bench/compile_bench.sh [build directory] [.osm file] [runs]
#
# The build directory defaults to ./build (skelbor and osm_import_bench must be built);
# the file to the Monaco extract of the shared sample data; runs (best of) to 3. For a
# large input, generate one outside the source tree first:
#   bench/make_large_osm.py /tmp/large.osm && bench/compile_bench.sh build /tmp/large.osm
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
file=${2:-$here/../../shared/data/osm/monaco-2021-04-21.osm}
file=$(cd "$(dirname "$file")" && pwd)/$(basename "$file")
runs=${3:-3}
skelbor=$build/skelbor
import=$build/bench/osm_import_bench
for tool in /usr/bin/time taskset osmium "$skelbor" "$import"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "missing: $tool" >&2; exit 1; }
done
[ -r "$file" ] || { echo "cannot read $file" >&2; exit 1; }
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
parse=$(measure osmium cat -f blackhole "$file")
imported=$(measure "$import" "$file" 1)
# The map holds its own file name: both runs write map.qvf1 in the work directory.
all=$(measure "$skelbor" -route=no map.qvf1 "$file")
mv "$work/map.qvf1" "$work/all.qvf1"
one=$(measure taskset -c 0 "$skelbor" -route=no map.qvf1 "$file")
mv "$work/map.qvf1" "$work/one.qvf1"
cmp -s "$work/all.qvf1" "$work/one.qvf1" && same=yes || same=NO

echo "file: $file ($(wc -c <"$file") bytes), $cores processors, load average $(cut -d' ' -f1-3 /proc/loadavg), best of $runs"
printf '%-34s %8s %8s %8s %10s %8s\n' "" "wall s" "user s" "sys s" "peak MiB" "/ parse"
row() {
    echo "$2 $parse" | awk -v name="$1" '{printf "%-34s %8.2f %8.2f %8.2f %10.1f %8.2f\n", name, $1, $2, $3, $4 / 1024, ($5 > 0 ? $1 / $5 : 0)}'
}
row "parse (osmium cat -f blackhole)" "$parse"
row "import (osm_import_bench)" "$imported"
row "compile, all processors" "$all"
row "compile, one processor" "$one"
echo "$one $all" | awk '{ if ($5 > 0) printf "compile speed-up, one to all processors: %.2f\n", $1 / $5 }'
echo "maps identical on one and all processors: $same"
