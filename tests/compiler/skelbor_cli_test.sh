#!/bin/sh
# Runs the built skelbor program and checks its help texts, its projection listing and the
# exit statuses and last lines of command-line errors.
#   skelbor_cli_test.sh <skelbor binary> <directory of expected outputs>
set -u
SKELBOR=$1
EXPECTED=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
FAILED=0

fail() {
  echo "FAILED: $*"
  FAILED=1
}

# run <expected status> <args...>: runs the program, keeping stdout and stderr.
run() {
  want=$1
  shift
  "$SKELBOR" "$@" >out.txt 2>err.txt
  status=$?
  [ "$status" -eq "$want" ] || fail "skelbor $*: status $status, expected $want"
}

# The first line on standard error names the program and the library version.
run 0 -h
grep -q "^notice: .* built using Galdrimon 7.8.28$" err.txt || fail "-h: no version line"
sed 1d err.txt | cmp -s - "$EXPECTED/help_short.txt" || fail "-h: text differs"
[ -s out.txt ] && fail "-h: wrote to standard output"

run 0 -help
sed 1d err.txt | cmp -s - "$EXPECTED/help_long.txt" || fail "-help: text differs"

run 0 /writeprojections
cmp -s out.txt "$EXPECTED/projections.txt" || fail "/writeprojections: listing differs"

run 46
[ "$(tail -n 1 err.txt)" = "error: No input files. At least one input file is needed. Type 'Skelbor -h' for help." ] ||
  fail "no arguments: last line is '$(tail -n 1 err.txt)'"

run 15 -foo=1
[ "$(sed -n 2p err.txt)" = "notice: invalid command line option 'foo'" ] || fail "-foo=1: no notice"
[ "$(tail -n 1 err.txt)" = "error; invalid function parameter: Error in the command line. Type 'Skelbor -h' for help." ] ||
  fail "-foo=1: last line is '$(tail -n 1 err.txt)'"

# A run on a file reports its parameters, then stops at the input it cannot read yet.
echo '<osm/>' >berlin.osm
run 7 berlin.osm,13.0,52.3,13.8,52.7 -project=utm
grep -q "^info: param: input file: name=berlin.osm extent=13,52.3,13.8,52.7$" err.txt || fail "run: no input line"
grep -q "^info: param: projection = utm$" err.txt || fail "run: no projection line"

exit $FAILED
