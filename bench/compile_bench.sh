#!/bin/sh
# Times a whole compile (skelbor with its default options, so with the A* route table and the
# full text index, and once more with -route=no) of OpenStreetMap files on all processors and
# on one processor, next to the OpenStreetMap import alone (bench/osm_import_bench) and a plain
# parse of the same file by osmium ("osmium cat -f blackhole"), all in one run, with user time,
# peak memory, the ratios of wall time and of peak memory to the parse's, and the speed-up
# from one processor to all. With -pbf, each file is also made into PBF ("osmium cat") and
# compiled from it, with osmium's parse of the PBF beside it.
#
#   bench/compile_bench.sh [-core N] [-pbf] [build directory] [.osm file] [runs]
#
# The commands are timed in rounds: each round runs every command once, in turn, so that a
# change of the machine's load falls on all of them alike rather than on the block of one
# (the median of each command's runs is shown). "One processor" is processor N (-core; by
# default the last one, as the first is the one other work and interrupts use most).
# The build directory defaults to ./build (skelbor and osm_import_bench must be built);
# runs to 5. Without a file (or with "-") it measures the Monaco extract of the shared sample
# data, then a mid-sized input of about 25 MB and a large one of about 93 MB that
# bench/make_large_osm.py generates into a temporary directory, removed afterwards.
# The machine's load average is printed with each table: on a shared machine, read the
# user times beside the wall times.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
core=$(($(nproc) - 1))
pbf=no
while [ $# -gt 0 ]; do
    case $1 in
        -core) core=$2; shift 2 ;;
        -pbf) pbf=yes; shift ;;
        *) break ;;
    esac
done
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

# Rounds of timed commands. add NAME COMMAND...: a command to time (its own output goes to a
# file in the work directory). run_rounds: runs every command once per round, in turn, for
# $runs rounds. result NAME: the median run by wall time ("wall user system peak-KiB", from
# /usr/bin/time).
add() {
    name=$1
    shift
    printf '%s\n' "$name" >>"$work/names"
    # The command's words, quoted for sh.
    for word in "$@"; do
        printf "'%s' " "$(printf '%s' "$word" | sed "s/'/'\\\\''/g")"
    done >"$work/cmd.$name"
    : >"$work/runs.$name"
}
run_rounds() {
    i=0
    while [ "$i" -lt "$runs" ]; do
        while read -r name; do
            line=$(cd "$work" && { eval "/usr/bin/time -f '%e %U %S %M' $(cat "$work/cmd.$name")" >"$work/out.log" 2>&1 || true; } &&
                   tail -n 1 "$work/out.log")
            case $line in
                *[!0-9.\ ]*|"") echo "failed: $name: $(cat "$work/cmd.$name")" >&2; tail -n 5 "$work/out.log" >&2; exit 1 ;;
            esac
            echo "$line" >>"$work/runs.$name"
            # The maps of the compiles are kept to compare (each run writes map.qvf1).
            [ -f "$work/map.qvf1" ] && mv "$work/map.qvf1" "$work/$name.qvf1"
        done <"$work/names"
        i=$((i + 1))
    done
}
result() {
    sort -n -k1,1 "$work/runs.$1" | sed -n "$(((runs + 1) / 2))p"
}

cores=$(nproc)
bench_file() {
    file=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    [ -r "$file" ] || { echo "cannot read $file" >&2; exit 1; }
    : >"$work/names"
    add parse osmium cat -f blackhole "$file"
    add import "$import" "$file" 1
    add import_one taskset -c "$core" "$import" "$file" 1
    # The map holds its own file name: every run writes map.qvf1 in the work directory.
    add all "$skelbor" map.qvf1 "$file"
    add one taskset -c "$core" "$skelbor" map.qvf1 "$file"
    add noroute "$skelbor" -route=no map.qvf1 "$file"
    add noroute_one taskset -c "$core" "$skelbor" -route=no map.qvf1 "$file"
    if [ "$pbf" = yes ]; then
        osmium cat -O "$file" -o "$work/input.osm.pbf"
        add pbf_parse osmium cat -f blackhole "$work/input.osm.pbf"
        add pbf_all "$skelbor" map.qvf1 "$work/input.osm.pbf"
        add pbf_one taskset -c "$core" "$skelbor" map.qvf1 "$work/input.osm.pbf"
    fi
    run_rounds
    parse=$(result parse)
    cmp -s "$work/all.qvf1" "$work/one.qvf1" && same=yes || same=NO

    echo "file: $file ($(wc -c <"$file") bytes), $cores processors (one: processor $core), load average $(cut -d' ' -f1-3 /proc/loadavg), median of $runs rounds"
    printf '%-34s %8s %8s %8s %10s %11s %11s\n' "" "wall s" "user s" "sys s" "peak MiB" "wall/parse" "peak/parse"
    row "parse (osmium cat -f blackhole)" "$parse"
    row "import (osm_import_bench)" "$(result import)"
    row "import, one processor" "$(result import_one)"
    row "compile, all processors" "$(result all)"
    row "compile, one processor" "$(result one)"
    row "compile -route=no, all processors" "$(result noroute)"
    row "compile -route=no, one processor" "$(result noroute_one)"
    echo "$(result import_one) $(result import)" | awk '{ if ($5 > 0) printf "import speed-up, one to all processors: %.2f\n", $1 / $5 }'
    echo "$(result one) $(result all)" | awk '{ if ($5 > 0) printf "compile speed-up, one to all processors: %.2f\n", $1 / $5 }'
    echo "$(result noroute_one) $(result noroute)" | awk '{ if ($5 > 0) printf "compile -route=no speed-up, one to all processors: %.2f\n", $1 / $5 }'
    echo "maps identical on one and all processors: $same"
    if [ "$pbf" = yes ]; then
        echo "PBF: $(wc -c <"$work/input.osm.pbf") bytes"
        row "PBF parse (osmium cat -f blackhole)" "$(result pbf_parse)"
        row "compile from PBF, all processors" "$(result pbf_all)"
        row "compile from PBF, one processor" "$(result pbf_one)"
        echo "$(result pbf_all) $(result all)" | awk '{ if ($5 > 0) printf "PBF to XML, compile time: %.2f, peak memory: %.2f\n", $1 / $5, $4 / $8 }'
        echo "$(result pbf_one) $(result pbf_all)" | awk '{ if ($5 > 0) printf "PBF compile speed-up, one to all processors: %.2f\n", $1 / $5 }'
        cmp -s "$work/all.qvf1" "$work/pbf_all.qvf1" && echo "map from PBF identical to the XML's: yes" || echo "map from PBF identical to the XML's: NO"
        rm -f "$work/input.osm.pbf"
    fi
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
