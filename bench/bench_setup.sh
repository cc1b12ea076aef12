# Shell functions for the benchmark scripts, which source this file:
#   need_programs PROGRAM...  ends the script unless every program is found;
#   need_files FILE...        ends the script unless every file can be read;
#   make_work                 makes the temporary folder $work, removed when the script ends;
#   prepare_osm               after make_work: unpacks a .osm.gz $file into $work (skelbor reads
#                             plain XML) and writes $routino_file, the same without the note and
#                             meta elements of an Overpass download, which planetsplitter refuses
#                             and which hold no map data.

need_programs() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || { echo "missing: $tool" >&2; exit 1; }
    done
}

need_files() {
    for needed in "$@"; do
        [ -r "$needed" ] || { echo "cannot read $needed" >&2; exit 1; }
    done
}

make_work() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
}

prepare_osm() {
    case "$file" in
        *.gz) gzip -dc "$file" >"$work/extract.osm"; file=$work/extract.osm ;;
    esac
    routino_file=$work/routino.osm
    grep -v -e '^ *<note>' -e '^ *<meta ' "$file" >"$routino_file" || true
}
