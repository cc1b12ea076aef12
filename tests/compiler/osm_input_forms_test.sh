#!/bin/sh
# Compiles the shared OpenStreetMap extracts from XML, from PBF made of the same XML by
# "osmium cat", and from gzip and bzip2 XML, and checks that every run writes the same files,
# byte for byte: the map and its side files or tile maps. The rows below give each route-table
# kind at least once, with and without an extent (as -extent= or after the input's name), and
# with several inputs in one run, while keeping the runs few (CI has two processors).
#
#   osm_input_forms_test.sh <skelbor binary> <directory of the shared .osm extracts>
#
# Exit status 77 (skipped) when the extracts are missing; everything is made in a temporary
# folder that is removed however the script ends.
set -eu
skelbor=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
data=$2
if [ ! -f "$data/monaco-2021-04-21.osm" ] || [ ! -f "$data/moscow-ostankino-small.osm" ] ||
   [ ! -f "$data/moscow-ostankino-api-unordered.osm" ] || [ ! -f "$data/north-bayreuth-2014-11-05.osm.gz" ]; then
    echo "skipped: the shared OpenStreetMap extracts are not in $data"
    exit 77
fi
command -v osmium >/dev/null 2>&1 || { echo "osmium (osmium-tool, scripts/install-deps.sh) is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT PIPE TERM

# Each extract as XML (north-bayreuth comes as gzip), PBF, gzip and bzip2.
for name in monaco-2021-04-21 moscow-ostankino-small moscow-ostankino-api-unordered; do
    cp "$data/$name.osm" "$work/$name.osm"
done
gzip -dc "$data/north-bayreuth-2014-11-05.osm.gz" >"$work/north-bayreuth.osm"
for name in monaco-2021-04-21 moscow-ostankino-small moscow-ostankino-api-unordered north-bayreuth; do
    osmium cat -O "$work/$name.osm" -o "$work/$name.osm.pbf"
done
gzip -c "$work/moscow-ostankino-small.osm" >"$work/moscow-ostankino-small.osm.gz"
bzip2 -c "$work/moscow-ostankino-small.osm" >"$work/moscow-ostankino-small.osm.bz2"
bzip2 -c "$work/moscow-ostankino-api-unordered.osm" >"$work/moscow-ostankino-api-unordered.osm.bz2"
cp "$data/north-bayreuth-2014-11-05.osm.gz" "$work/north-bayreuth.osm.gz"

failures=0
# compile label options...: runs skelbor in a folder of its own (the map holds its own file
# name), with the inputs named relative to the work folder.
compile() {
    run=$1
    shift
    mkdir "$work/$run"
    status=0
    (cd "$work/$run" && "$skelbor" "$@" map.qvf1) >"$work/$run.log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        echo "FAIL: skelbor $* exited with $status:" >&2
        tail -5 "$work/$label.log" >&2
        failures=$((failures + 1))
    fi
}
# same reference label: the two runs wrote the same files with the same bytes.
same() {
    if ! (cd "$work/$1" && ls) >"$work/$1.files" || ! (cd "$work/$2" && ls) >"$work/$2.files" ||
       ! cmp -s "$work/$1.files" "$work/$2.files"; then
        echo "FAIL: $2 wrote other files than $1" >&2
        failures=$((failures + 1))
        return
    fi
    for file in $(cat "$work/$1.files"); do
        if ! cmp "$work/$1/$file" "$work/$2/$file" >&2; then
            echo "FAIL: $2/$file differs from $1/$file" >&2
            failures=$((failures + 1))
        fi
    done
}
# row label route extent base forms...: the extract "base" compiled with -route=route (and the
# extent, when not "-") from XML and from each other form.
row() {
    label=$1
    route=$2
    extent=$3
    base=$4
    shift 4
    set -- xml "$@"
    for form in "$@"; do
        case $form in
            xml) file=../$base.osm ;;
            pbf) file=../$base.osm.pbf ;;
            gz) file=../$base.osm.gz ;;
            bz2) file=../$base.osm.bz2 ;;
            stdin) file=-.pbf ;;
        esac
        case $extent in
            -) set -- ;;
            after) set -- ;;
            *) set -- "-extent=$extent" ;;
        esac
        if [ "$form" = stdin ]; then
            mkdir "$work/$label-$form"
            status=0
            (cd "$work/$label-$form" && "$skelbor" -route="$route" "$@" "$file" map.qvf1 <"$work/$base.osm.pbf") \
                >"$work/$label-$form.log" 2>&1 || status=$?
            [ "$status" -eq 0 ] || { echo "FAIL: $label from standard input exited with $status" >&2; failures=$((failures + 1)); }
        elif [ "$extent" = after ]; then
            compile "$label-$form" -route="$route" "$file,37.600,55.812,37.612,55.818"
        else
            compile "$label-$form" -route="$route" "$@" "$file"
        fi
        [ "$form" = xml ] || same "$label-xml" "$label-$form"
    done
}

row small-a a - moscow-ostankino-small pbf gz bz2 stdin
row small-c c after moscow-ostankino-small pbf
row unordered-cs cs - moscow-ostankino-api-unordered pbf bz2
row unordered-tech tech 37.59,55.81,37.62,55.82 moscow-ostankino-api-unordered pbf
row monaco-t t - monaco-2021-04-21 pbf
row monaco-tc tc 7.41,43.72,7.44,43.75 monaco-2021-04-21 pbf
row bayreuth-ct ct1 - north-bayreuth pbf gz
row bayreuth-tt tt1 11.50,49.98,11.60,50.04 north-bayreuth pbf
row bayreuth-no no 11.50,49.98,11.60,50.04 north-bayreuth pbf

# Several inputs in one run, PBF mixed with XML, each with an extent after its name.
compile several-xml -route=c ../moscow-ostankino-small.osm,37.600,55.812,37.612,55.818 \
    ../moscow-ostankino-api-unordered.osm,37.59,55.81,37.62,55.82
compile several-mixed -route=c ../moscow-ostankino-small.osm.pbf,37.600,55.812,37.612,55.818 \
    ../moscow-ostankino-api-unordered.osm,37.59,55.81,37.62,55.82
same several-xml several-mixed

# On one processor the PBF's blocks decode on one thread: the same map.
if command -v taskset >/dev/null 2>&1; then
    mkdir "$work/one-processor"
    (cd "$work/one-processor" && taskset -c 0 "$skelbor" -route=t ../monaco-2021-04-21.osm.pbf map.qvf1) \
        >"$work/one-processor.log" 2>&1 || { echo "FAIL: the run on one processor failed" >&2; failures=$((failures + 1)); }
    same monaco-t-xml one-processor
fi

# A broken PBF ends the run with one error line that names the file, and the map already
# there stays as it was.
head -c 30000 "$work/monaco-2021-04-21.osm.pbf" >"$work/cut.osm.pbf"
mkdir "$work/broken"
cp "$work/small-a-xml/map.qvf1" "$work/broken/map.qvf1"
status=0
(cd "$work/broken" && "$skelbor" ../cut.osm.pbf map.qvf1) >"$work/broken.log" 2>&1 || status=$?
errors=$(grep -c "^error" "$work/broken.log" || true)
if [ "$status" -eq 0 ] || [ "$errors" -ne 1 ] || ! grep -q "^error.*PBF error in file '../cut.osm.pbf': " "$work/broken.log" ||
   ! cmp -s "$work/small-a-xml/map.qvf1" "$work/broken/map.qvf1"; then
    echo "FAIL: a cut PBF file (exit status $status):" >&2
    cat "$work/broken.log" >&2
    failures=$((failures + 1))
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "every form gave the same files"
