#!/bin/sh
# Peak memory of a whole compile against the size of its input: skelbor from XML and from PBF,
# beside a plain parse of the same XML by osmium ("osmium cat -f blackhole"), on the Monaco
# extract of the shared sample data and on inputs of about 27, 93, 185 and 385 MB that
# bench/make_large_osm.py generates. Prints one row per input (peak in MiB, the median of the
# runs, from /usr/bin/time's maximum resident size) and the growth exponent of each column:
# the slope of a least-squares fit of log(peak) against log(input size), 0 for a flat peak and
# 1 for a peak in proportion to the input.
#
#   bench/peak_memory_scaling.sh [-dir DIR] [-sizes "27 93 185 385"] [-runs N] [build directory]
#
# The inputs (XML and PBF, made with "osmium cat") are kept in DIR, made again only when
# missing, so that later runs start at once; without -dir they go to a temporary folder that
# is removed at the end. The maps are written to the same folder and removed after each run.
# The build directory defaults to ./build (skelbor must be built); runs default to 3.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dir=""
sizes="27 93 185 385"
runs=3
while [ $# -gt 0 ]; do
    case $1 in
        -dir) dir=$2; shift 2 ;;
        -sizes) sizes=$2; shift 2 ;;
        -runs) runs=$2; shift 2 ;;
        *) break ;;
    esac
done
build=$(cd "${1:-$here/../build}" && pwd)
skelbor=$build/skelbor
for tool in /usr/bin/time osmium python3 "$skelbor"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "missing: $tool" >&2; exit 1; }
done
if [ -z "$dir" ]; then
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' EXIT
    trap 'exit 1' HUP INT PIPE TERM
else
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    trap 'rm -f "$dir/map.qvf1" "$dir/peak.log"' EXIT
    trap 'exit 1' HUP INT PIPE TERM
fi

# The inputs: Monaco as it is, then the generated ones.
monaco=$here/../../shared/data/osm/monaco-2021-04-21.osm
[ -r "$monaco" ] || { echo "cannot read $monaco" >&2; exit 1; }
inputs=$monaco
for size in $sizes; do
    file=$dir/large-$size.osm
    [ -s "$file" ] || python3 "$here/make_large_osm.py" "$file" --size-mb "$size" >/dev/null
    inputs="$inputs $file"
done
for file in $inputs; do
    pbf=$dir/$(basename "$file" .osm).osm.pbf
    [ -s "$pbf" ] || osmium cat -O "$file" -o "$pbf"
done

# peak COMMAND...: the median over the runs of the command's maximum resident size, in KiB.
peak() {
    i=0
    : >"$dir/peaks"
    while [ "$i" -lt "$runs" ]; do
        if ! (cd "$dir" && /usr/bin/time -f '%M' -o "$dir/peak.log" "$@" >/dev/null 2>"$dir/run.log"); then
            echo "failed: $*" >&2
            tail -n 5 "$dir/run.log" >&2
            exit 1
        fi
        tail -n 1 "$dir/peak.log" >>"$dir/peaks"
        rm -f "$dir/map.qvf1"
        i=$((i + 1))
    done
    sort -n "$dir/peaks" | sed -n "$(((runs + 1) / 2))p"
    rm -f "$dir/peaks" "$dir/run.log"
}

echo "$(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg), median of $runs runs"
printf '%-22s %9s %11s %11s %11s %9s %9s\n' "input" "XML MB" "osmium MiB" "XML MiB" "PBF MiB" "XML/osm" "PBF/osm"
: >"$dir/table"
for file in $inputs; do
    pbf=$dir/$(basename "$file" .osm).osm.pbf
    # One command after the other for each run, so that a change of load falls on all alike.
    osm=$(peak osmium cat -f blackhole "$file")
    xml=$(peak "$skelbor" "$file" map.qvf1)
    fromPbf=$(peak "$skelbor" "$pbf" map.qvf1)
    bytes=$(wc -c <"$file")
    echo "$bytes $osm $xml $fromPbf" >>"$dir/table"
    echo "$(basename "$file") $bytes $osm $xml $fromPbf" |
        awk '{printf "%-22s %9.1f %11.1f %11.1f %11.1f %9.2f %9.2f\n", $1, $2 / 1e6, $3 / 1024, $4 / 1024, $5 / 1024, $4 / $3, $5 / $3}'
done
# Least-squares slope of log(peak) against log(size), for each column.
awk '
    { x = log($1); n++; sx += x; sxx += x * x
      for (c = 2; c <= 4; c++) { y = log($c); sy[c] += y; sxy[c] += x * y } }
    END {
        d = n * sxx - sx * sx
        if (n < 2 || d == 0) exit
        printf "growth exponent (log peak against log size): osmium %.2f, XML %.2f, PBF %.2f\n",
            (n * sxy[2] - sx * sy[2]) / d, (n * sxy[3] - sx * sy[3]) / d, (n * sxy[4] - sx * sy[4]) / d
    }' "$dir/table"
rm -f "$dir/table"
