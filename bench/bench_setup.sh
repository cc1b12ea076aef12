# Shell functions for the benchmark scripts, which source this file:
#   need_programs PROGRAM...  ends the script unless every program is found;
#   need_files FILE...        ends the script unless every file can be read;
#   make_work                 makes the temporary folder $work, removed when the script ends.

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
