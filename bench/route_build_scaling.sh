#!/bin/sh
# Build time of the contraction-hierarchy route tables against the size of a street grid
# (bench/street_grid_osm.py: N x N junctions 100 m apart), beside routino's planetsplitter on
# the same file. Per grid: the seconds of skelbor -route=no, the seconds of -route=c and
# -route=tech minus those (the table alone), planetsplitter's seconds, the ratios of the whole
# -route=c and -route=tech runs to planetsplitter, and the tables' seconds per thousand
# junctions (flat when the build grows linearly). Seconds are processor time (user and
# system), which other work on the machine disturbs less than the wall clock; with --wall
# they are wall-clock seconds (the runs use the compile's threads), taken to the millisecond.
# With --rounds N the four runs of each input take turns N times (every output removed before
# its run, so that no run writes over a map) and each figure is the median of the rounds,
# the ratios the medians of the rounds' own ratios: on a shared machine single runs of the
# small grids move by half and more.
# A last line does the same for the 93 MB input of bench/make_large_osm.py when --large is
# given. Its way identifiers pass 2^32, which planetsplitter refuses ("Way ID too large"), so
# planetsplitter is given the same data sorted and renumbered densely (osmium sort and
# renumber, which renumbering needs; not timed);
# skelbor reads the file as made. Everything is written to a temporary folder removed at
# the end.
#
#   bench/route_build_scaling.sh [build directory] [--wall] [--large] [--rounds N] [sizes...]
#
# Sizes default to 20 30 40 60 80 100. Needs /usr/bin/time, python3 and planetsplitter
# (Debian package routino); --large also needs osmium (osmium-tool).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build
case "${1:-}" in
  ""|--large|--wall|--rounds|[0-9]*) ;;
  *) build=$1; shift ;;
esac
wall=no
large=no
rounds=1
while [ $# -gt 0 ]; do
    case "$1" in
      --wall) wall=yes; shift ;;
      --large) large=yes; shift ;;
      --rounds)
        case "${2:-}" in
          [1-9]|[1-9][0-9]|[1-9][0-9][0-9]) rounds=$2; shift 2 ;;
          *) echo "--rounds takes a number from 1 to 999" >&2; exit 15 ;;
        esac ;;
      *) break ;;
    esac
done
sizes=${*:-20 30 40 60 80 100}
skelbor=$build/skelbor
tagging=/usr/share/routino/tagging.xml
. "$here/bench_setup.sh"
need_programs /usr/bin/time planetsplitter python3 "$skelbor"
need_files "$tagging"
make_work

# Seconds of one run: wall-clock to the millisecond, or processor time (user and system) as
# /usr/bin/time gives it, to the hundredth.
seconds() {
    rm -rf "$work/routino" "$work"/*.qvf1*
    mkdir -p "$work/routino"
    if [ "$wall" = yes ]; then
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1 || true
        end=$(date +%s%N)
        awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }'
    else
        /usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.2f", $1 + $2 }'
    fi
}

# a / b, b taken as at least the clock's resolution.
ratio() {
    awk -v a="$1" -v b="$2" -v least="$([ "$wall" = yes ] && echo 0.001 || echo 0.01)" \
        'BEGIN { printf "%.4f", a / (b > least ? b : least) }'
}

# The median of the numbers given.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure() {
    input=$1 label=$2 peer_input=${3:-$1}
    nones="" cs="" techs="" routinos="" cratios="" tratios=""
    round=0
    while [ "$round" -lt "$rounds" ]; do
        none=$(seconds "$skelbor" -route=no "$input" "$work/no.qvf1")
        c=$(seconds "$skelbor" -route=c "$input" "$work/c.qvf1")
        tech=$(seconds "$skelbor" -route=tech "$input" "$work/tech.qvf1")
        routino=$(seconds planetsplitter --dir="$work/routino" --tagging="$tagging" "$peer_input")
        nones="$nones $none" cs="$cs $c" techs="$techs $tech" routinos="$routinos $routino"
        cratios="$cratios $(ratio "$c" "$routino")" tratios="$tratios $(ratio "$tech" "$routino")"
        round=$((round + 1))
    done
    rm -rf "$work/routino" "$work"/*.qvf1*
    # shellcheck disable=SC2086 # the lists are split into their numbers on purpose
    echo "$label $(median $nones) $(median $cs) $(median $techs) $(median $routinos) $(median $cratios) $(median $tratios)" | awk '{
        c = $3 - $2; t = $4 - $2; if (c < 0) c = 0; if (t < 0) t = 0;
        printf "%-12s %8.3f %8.3f %8.3f %8.3f %10.2f %12.2f", $1, $2, c, t, $5, $6, $7;
        if ($1 ~ /^[0-9]+x[0-9]+$/) { split($1, n, "x"); printf " %10.3f %10.3f", 1000 * c / (n[1] * n[2]), 1000 * t / (n[1] * n[2]) }
        printf "\n" }'
}

echo "input        no-route  c-table tech-tbl  routino  c/routino tech/routino  c-s/1000j tech-s/1000j"
for n in $sizes; do
    python3 "$here/street_grid_osm.py" "$n" "$work/grid.osm"
    measure "$work/grid.osm" "${n}x${n}"
done
if [ "$large" = yes ]; then
    need_programs osmium
    python3 "$here/make_large_osm.py" "$work/large.osm" >/dev/null
    osmium sort --no-progress -o "$work/large-sorted.osm" "$work/large.osm"
    osmium renumber --no-progress -o "$work/large-dense.osm" "$work/large-sorted.osm"
    rm "$work/large-sorted.osm"
    measure "$work/large.osm" "large-93MB" "$work/large-dense.osm"
fi
