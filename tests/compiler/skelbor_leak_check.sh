#!/bin/sh
# Runs skelbor built for leak checking (the program's main with AddressSanitizer, see
# tests/CMakeLists.txt) over a small town with every route-table kind, and once over the
# Monaco extract when it is there, and fails when a run fails or the leak checker reports.
#   skelbor_leak_check.sh <skelbor_leak_check binary> <tests/data folder> <Monaco .osm file>
set -u
SKELBOR=$1
DATA=$2
MONACO=$3
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
FAILED=0
# The leak checker ends a run that leaks with status 23. The fast unwinder names only the
# function that allocated (the libraries are built without frame pointers), in under half
# the time of the slow one: a run that fails is made again with the slow one, whose stacks
# show the callers.
OPTIONS="detect_leaks=1:exitcode=23:malloc_context_size=20"

# check <arguments...>: one run, its log kept when it fails.
check() {
  ASAN_OPTIONS=$OPTIONS "$SKELBOR" "$@" >out.txt 2>err.txt
  status=$?
  if [ "$status" -ne 0 ] || grep -q "Sanitizer" err.txt; then
    echo "FAILED: skelbor $* (status $status)"
    rm -f ./*.qvf1 ./*.qvf1.cs ./*.qvf1.tech
    ASAN_OPTIONS=$OPTIONS:fast_unwind_on_malloc=0 "$SKELBOR" "$@" >out.txt 2>err.txt
    grep -v "^info: \|^notice: " err.txt
    FAILED=1
  fi
  rm -f ./*.qvf1 ./*.qvf1.cs ./*.qvf1.tech
}

for route in no a c t cs tech tc ct1 tt1; do
  check -route=$route "$DATA/route/tiles.osm" town.qvf1
done
if [ -f "$MONACO" ]; then
  check "$MONACO" monaco.qvf1
else
  echo "skipped the Monaco extract: $MONACO is not there"
fi
exit $FAILED
