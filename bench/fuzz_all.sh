#!/bin/sh
# Runs fuzz targets of a GALDRIMON_FUZZ=ON build, a few at a time, each for a fixed time on a
# copy of its seed corpus, and prints one line per target: seconds run, executions,
# executions per second, coverage (edges and features), corpus size (inputs) at the end, and
# findings (crash, leak, timeout and out-of-memory artifacts by file name, or "none").
# A target whose run leaves files in its temporary folder gets "tmp-left:N" among its findings.
#
#   bench/fuzz_all.sh [-j parallel] [-t seconds] [-b build] [-o out] [-r rss MB] target...
#
# A target is the name of tests/fuzz/<name>_fuzz.cpp (bidi, dbf, ...); "all" stands for
# every one. Defaults: -j 4, -t 600, -b ./build-fuzz, -o ./fuzz-runs, -r 2048.
# Each target works in <out>/<name>/: corpus/ (the seed corpus copied, then grown), artifacts/,
# tmp/ (its TMPDIR, which must stay empty) and log (libFuzzer's output). An earlier folder of
# the same name is replaced. The table is also written to <out>/summary-<time>.txt.
# Every run is niced, one process (no -jobs), with -timeout=10 and -rss_limit_mb; extra
# libFuzzer options can be given in FUZZ_OPTIONS, e.g. FUZZ_OPTIONS=-max_len=65536.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

# One target (called by the script itself through xargs, which runs them in parallel).
if [ "${1:-}" = "--one" ]; then
    name=$2
    dir=$FUZZ_OUT/$name
    rm -rf "$dir"
    mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/tmp"
    cp -R "$root/tests/fuzz/corpus/$name/." "$dir/corpus/"
    start=$(date +%s)
    # A finding ends libFuzzer with a non-zero status; it is read from the artifacts.
    (cd "$dir" && TMPDIR="$dir/tmp" nice "$FUZZ_BUILD/tests/${name}_fuzz" corpus \
        -max_total_time="$FUZZ_TIME" -rss_limit_mb="$FUZZ_RSS" -timeout=10 \
        -print_final_stats=1 -artifact_prefix=artifacts/ ${FUZZ_OPTIONS:-} >log 2>&1) || true
    echo $(($(date +%s) - start)) >"$dir/seconds"
    echo "done $name" >&2
    exit 0
fi

parallel=4
seconds=600
build=$root/build-fuzz
out=$root/fuzz-runs
rss=2048
while getopts j:t:b:o:r: option; do
    case $option in
        j) parallel=$OPTARG ;;
        t) seconds=$OPTARG ;;
        b) build=$OPTARG ;;
        o) out=$OPTARG ;;
        r) rss=$OPTARG ;;
        *) sed -n '2,17s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { sed -n '2,17s/^# \{0,1\}//p' "$0" >&2; exit 2; }
if [ "$*" = all ]; then
    set -- $(cd "$root/tests/fuzz" && ls *_fuzz.cpp | sed 's/_fuzz\.cpp$//')
fi
build=$(cd "$build" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
for name in "$@"; do
    [ -x "$build/tests/${name}_fuzz" ] || { echo "not built: $build/tests/${name}_fuzz" >&2; exit 1; }
    [ -d "$root/tests/fuzz/corpus/$name" ] || { echo "no seed corpus: tests/fuzz/corpus/$name" >&2; exit 1; }
done

echo "$# targets, $parallel at a time, $seconds s each, load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
export FUZZ_OUT="$out" FUZZ_BUILD="$build" FUZZ_TIME="$seconds" FUZZ_RSS="$rss"
printf '%s\n' "$@" | xargs -P "$parallel" -I{} sh "$0" --one {}

# The last status line of libFuzzer holds the coverage and the corpus; its final statistics
# the executions and their rate.
summary=$out/summary-$(date -u +%Y%m%dT%H%M%SZ).txt
{
    printf '%-22s %7s %12s %8s %7s %8s %7s  %s\n' target seconds executions exec/s cov ft corpus findings
    for name in "$@"; do
        dir=$out/$name
        status=$(grep -E '^#[0-9]+.*cov: ' "$dir/log" | tail -n 1 || true)
        cov=$(printf '%s\n' "$status" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
        ft=$(printf '%s\n' "$status" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
        rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log")
        inputs=$(find "$dir/corpus" -type f | wc -l)
        findings=$(cd "$dir/artifacts" && ls | grep -E '^(crash|leak|timeout|oom)-' | tr '\n' ' ' || true)
        left=$(find "$dir/tmp" -mindepth 1 | wc -l)
        [ "$left" -eq 0 ] || findings="$findings tmp-left:$left"
        printf '%-22s %7s %12s %8s %7s %8s %7s  %s\n' "$name" "$(cat "$dir/seconds")" \
            "${runs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$inputs" "${findings:-none}"
    done
} | tee "$summary"
