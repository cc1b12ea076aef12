#!/bin/sh
# Compiles every OpenStreetMap extract of a directory with two skelbor binaries (a reference,
# typically built from an earlier commit, and the one under test), on all processors and on
# one processor (taskset -c 0), and compares the maps and the logs byte for byte. Any
# difference is printed and makes the exit status 1.
#
#   bench/compile_identity_check.sh reference-skelbor tested-skelbor [directory of .osm files] [options...]
#
# The directory defaults to the shared sample data (../shared/data/osm beside the project);
# any further arguments are passed to both binaries before the file names (for instance
# -route=no or -log=7). The map holds its own file name, so every run writes map.qvf1 in a
# temporary directory of its own, removed afterwards.
set -eu
[ $# -ge 2 ] || { echo "usage: $0 reference-skelbor tested-skelbor [osm directory] [options...]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
reference=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
tested=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
shift 2
data=$here/../../shared/data/osm
if [ $# -ge 1 ]; then
    data=$1
    shift
fi
for tool in taskset "$reference" "$tested"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "missing: $tool" >&2; exit 2; }
done
[ -d "$data" ] || { echo "no directory $data" >&2; exit 2; }
data=$(cd "$data" && pwd)
work=$(mktemp -d)
# Removed however the script ends: a signal (an interrupt, or the reader of its output
# going away, as with "| head") ends it through the exit trap.
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT PIPE TERM

# run binary label file [taskset prefix...]: the map and the log (standard output and error
# together, with the exit status) of one compile, kept as $work/label.qvf1 and $work/label.log.
run() {
    binary=$1
    label=$2
    file=$3
    shift 3
    mkdir -p "$work/run"
    status=0
    (cd "$work/run" && "$@" "$binary" $options map.qvf1 "$file") >"$work/$label.log" 2>&1 || status=$?
    # The run time in the last lines differs from run to run, and the notices name the binary.
    grep -v "generated file in" "$work/$label.log" | sed "s|$binary|skelbor|g" >"$work/$label.tmp" || true
    mv "$work/$label.tmp" "$work/$label.log"
    echo "exit status $status" >>"$work/$label.log"
    if [ -f "$work/run/map.qvf1" ]; then
        mv "$work/run/map.qvf1" "$work/$label.qvf1"
    else
        : >"$work/$label.qvf1"
    fi
}

options="$*"
failures=0
checked=0
for file in "$data"/*.osm; do
    [ -f "$file" ] || continue
    name=$(basename "$file")
    run "$reference" ref-all "$file" env
    run "$reference" ref-one "$file" taskset -c 0
    run "$tested" new-all "$file" env
    run "$tested" new-one "$file" taskset -c 0
    for label in ref-one new-all new-one; do
        for kind in qvf1 log; do
            checked=$((checked + 1))
            if ! cmp -s "$work/ref-all.$kind" "$work/$label.$kind"; then
                failures=$((failures + 1))
                echo "DIFFERENT: $name $kind, reference on all processors against $label"
                if [ "$kind" = log ]; then
                    diff "$work/ref-all.log" "$work/$label.log" | head -n 10 || true
                fi
            fi
        done
    done
    echo "$name: $(wc -c <"$work/ref-all.qvf1") map bytes, $(wc -l <"$work/ref-all.log") log lines"
done
echo "$checked comparisons, $failures different"
[ "$failures" -eq 0 ]
