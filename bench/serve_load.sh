#!/bin/sh
# The load test of `galdrimon serve` (bench/serve_load.cpp) on the Monaco extract of the
# shared sample data: the extract compiled with skelbor into a temporary folder (removed
# afterwards), then 100,000 requests from 64 clients against 8 workers over loopback.
#
#   sh bench/serve_load.sh [build directory] [serve_load options]
#
# The build directory defaults to ./build (galdrimon, skelbor and bench/serve_load must be
# built). The machine's load average is printed first: on a shared machine the throughput of
# both sides suffers from other work.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
[ $# -gt 0 ] && shift
osm=$here/../../shared/data/osm/monaco-2021-04-21.osm
[ -f "$osm" ] || { echo "skipped: $osm not found"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP
"$build/skelbor" "$osm" "$work/monaco.qvf1" 2>/dev/null
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/serve_load" "$build/galdrimon" "$work/monaco.qvf1" "$here/../styles/default.xml" "$@"
