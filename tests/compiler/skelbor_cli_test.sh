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

# What the long help refers to exists: each "see ..." names a web address or a file of the
# source tree.
SOURCE=$(cd "$EXPECTED/../../.." && pwd)
grep -o "see [^ ;,)]*" err.txt >references.txt
while read -r _ target; do
  case "$target" in
    https://*) ;;
    *) [ -e "$SOURCE/$target" ] || fail "-help: refers to '$target', which does not exist" ;;
  esac
done <references.txt
# The long help lists every value of -route that the program takes (ct1 as ct{N}), and so
# does the message for a value it does not take.
grep "^/route=" err.txt | sed 's/^\/route=//; s/ .*//' | tr '|' '\n' >route_values.txt
for value in yes a c ch cs ct ct1 ct2 ct4 ct8 ct16 t tc tech tt tt1 tt2 tt4 tt8 tt16 no; do
  run 0 -route=$value -writeprojections
  listed=$(echo "$value" | sed 's/^\([ct]t\)[0-9]*$/\1{N}/')
  grep -qx "$listed" route_values.txt || fail "-help: -route=$value not listed as $listed"
done
run 46 -route=x
for listed in $(cat route_values.txt); do
  tail -n 1 err.txt | grep -qF "'$listed'" || fail "-route=x: the message does not list '$listed'"
done
# It says which side files the route tables make and that the map needs none of them.
run 0 -help
grep -q "\.qvf1\.cs" err.txt && grep -q "\.qvf1\.tech" err.txt && grep -q "needs no side file to route" err.txt ||
  fail "-help: does not say which side files the route tables make"

run 0 /writeprojections
cmp -s out.txt "$EXPECTED/projections.txt" || fail "/writeprojections: listing differs"

# A listing that standard output does not take (a full disk) ends with the I/O error, 9.
if [ -w /dev/full ]; then
  for listing in -writerules -writeprojections; do
    "$SKELBOR" $listing >/dev/full 2>err.txt
    status=$?
    [ "$status" -eq 9 ] || fail "$listing to a full disk: status $status, expected 9"
    grep -q "cannot write to standard output" err.txt || fail "$listing to a full disk: no message"
  done
fi

run 46
[ "$(tail -n 1 err.txt)" = "error: No input files. At least one input file is needed. Type 'Skelbor -h' for help." ] ||
  fail "no arguments: last line is '$(tail -n 1 err.txt)'"

run 15 -foo=1
[ "$(sed -n 2p err.txt)" = "notice: invalid command line option 'foo'" ] || fail "-foo=1: no notice"
[ "$(tail -n 1 err.txt)" = "error; invalid function parameter: Error in the command line. Type 'Skelbor -h' for help." ] ||
  fail "-foo=1: last line is '$(tail -n 1 err.txt)'"

# A run on a file reports its parameters; an empty postcode file gives no extent from
# which the projection's parameters could be inferred.
: >berlin.txt
run 46 berlin.txt,13.0,52.3,13.8,52.7 -project=utm
grep -q "^error: no extent specified when creating projection" err.txt || fail "run: no extent message"
grep -q "^info: param: input file: name=berlin.txt extent=13,52.3,13.8,52.7$" err.txt || fail "run: no input line"
grep -q "^info: param: projection = utm$" err.txt || fail "run: no projection line"

# OpenStreetMap data is read from a file and from standard input and compiled into a map
# named after the input ("map" for standard input).
printf '<osm>\n<node id="1" lat="52.5" lon="13.4"><tag k="amenity" v="cafe"/></node>\n</osm>\n' >cafe.osm
run 0 cafe.osm
grep -q "^info: OSM data read: 1 nodes, 0 ways, 0 relations$" err.txt || fail "cafe.osm: not read"
grep -q "^info: file 'cafe.osm' successfully read$" err.txt || fail "cafe.osm: no read line"
grep -q "^info: generated file in " err.txt || fail "cafe.osm: no timing line"
[ "$(head -c 4 cafe.qvf1)" = "QVf1" ] || fail "cafe.osm: cafe.qvf1 not written"
"$SKELBOR" -.osm <cafe.osm >out.txt 2>err.txt
[ $? -eq 0 ] || fail "-.osm: status $?"
grep -q "^info: file '-.osm' successfully read$" err.txt || fail "-.osm: standard input not read"
[ "$(head -c 4 map.qvf1)" = "QVf1" ] || fail "-.osm: map.qvf1 not written"

# The bundled sample map compiles, named by an absolute path (which is not an option).
SAMPLE=$(cd "$EXPECTED/../../../samples" && pwd)/sample.osm
run 0 "$SAMPLE"
[ "$(head -c 4 sample.qvf1)" = "QVf1" ] || fail "sample.osm: sample.qvf1 not written"
# Without an extent the map covers the data, from which utm infers its zone.
run 0 -project=utm "$SAMPLE"
grep -q "^notice: projection's Proj parameters are: '+proj=utm +zone=32 +ellps=WGS84'$" err.txt ||
  fail "sample.osm: utm zone not inferred from the data"

# A graticule is made, and its lines carry their positions.
run 0 -graticule=1d,30m -extent=13,52,14,53 cafe.osm
grep -q "^info: param: create a graticule with a 0.5-degree interval$" err.txt || fail "-graticule: no report"
grep -q "^info: layer 'graticule' has 4 objects" err.txt || fail "-graticule: not 4 lines"

printf '<osm>\n<way id="1"><way id="2"/></way></osm>' >bad.osm
run 46 bad.osm
[ "$(tail -n 1 err.txt)" = "error: XML parser error in file 'bad.osm' at line 2, column 12, byte 18" ] ||
  fail "bad.osm: last line is '$(tail -n 1 err.txt)'"

# XML that is another form of the data is named so by its first bytes.
gzip -c cafe.osm >zipped.osm
run 46 zipped.osm
[ "$(tail -n 1 err.txt)" = "error: XML parser error in file 'zipped.osm' at line 1, column 0, byte 0: the file holds gzip-compressed data: name it '.osm.gz'" ] ||
  fail "zipped.osm: last line is '$(tail -n 1 err.txt)'"
cp cafe.osm xml.osm.pbf
run 46 xml.osm.pbf
tail -n 1 err.txt | grep -q "^error: PBF error in file 'xml.osm.pbf': .*: the file holds XML: name it '.osm'$" ||
  fail "xml.osm.pbf: last line is '$(tail -n 1 err.txt)'"
bzip2 -c cafe.osm >zipped.osm
run 46 zipped.osm
tail -n 1 err.txt | grep -q ": the file holds bzip2-compressed data: name it '.osm.bz2'$" ||
  fail "bzip2 zipped.osm: last line is '$(tail -n 1 err.txt)'"
# So is a compressed name over another form, whose decompressor's fault alone said nothing of it.
cp cafe.osm xml.osm.gz
bzip2 -c cafe.osm >bzip2.osm.gz
gzip -c cafe.osm >gzip.osm.bz2
for case in "xml.osm.gz|XML: name it '.osm'" "bzip2.osm.gz|bzip2-compressed data: name it '.osm.bz2'" \
  "gzip.osm.bz2|gzip-compressed data: name it '.osm.gz'"; do
  name=${case%%|*}
  run 46 "$name"
  [ "$(tail -n 1 err.txt | sed 's/.*: the file holds //')" = "${case#*|}" ] ||
    fail "$name: last line is '$(tail -n 1 err.txt)'"
done

# A map compiled again without the side file an earlier run wrote beside it takes that file
# away with the old map; a run that fails leaves both.
printf '<osm>\n<node id="1" lat="52.5" lon="13.4"/><node id="2" lat="52.501" lon="13.401"/>\n<way id="1"><nd ref="1"/><nd ref="2"/><tag k="highway" v="residential"/></way>\n</osm>\n' >road.osm
run 0 -route=cs road.osm side.qvf1
[ -f side.qvf1.cs ] || fail "-route=cs: no side file"
run 46 -route=a bad.osm side.qvf1
[ -f side.qvf1.cs ] || fail "a failed run took the side file away"
run 0 -route=tech road.osm side.qvf1
[ -f side.qvf1.cs ] && fail "-route=tech after -route=cs: the old side file stays"
[ -f side.qvf1.tech ] || fail "-route=tech: no side file"

# A file named twice (under another name of the same path too) is read twice: the run says so.
run 0 cafe.osm ./cafe.osm twice.qvf1
grep -q "^warning: input file './cafe.osm' is named more than once" err.txt ||
  fail "cafe.osm named twice: no warning"
run 0 cafe.osm,7,48,8,49 cafe.osm twice.qvf1
grep -q "named more than once" err.txt && fail "cafe.osm with and without an extent: warned"

# A route profile file with an element in the wrong place ends the run with 10 (corrupt); one
# that is written out and read back is taken.
printf '<GaldrimonRouteProfile><road type="track"><road/></road></GaldrimonRouteProfile>' >bad.xml
run 10 -routeprofile=bad.xml cafe.osm
[ "$(tail -n 1 err.txt)" = "error; corrupt: can't read route profile from file 'bad.xml'" ] ||
  fail "bad.xml: last line is '$(tail -n 1 err.txt)'"
printf '<GaldrimonRouteProfile name="slow car"><vehicle type="car"/><road type="motorway" speed="60"/></GaldrimonRouteProfile>' >slow.xml
run 0 -routeprofile=walk,slow.xml cafe.osm

# A shapefile cut off ends the run with 3 (end of data) and a message naming it, wherever the
# cut falls (inside a record, or between records where only the header's length shows it),
# and the map that was there is kept.
COAST="$EXPECTED/../coast"
cp "$COAST/land_polygons.dbf" cut.dbf && cp "$COAST/land_polygons.prj" cut.prj
echo "earlier map" >cut.qvf1
for size in 200 100; do
  head -c $size "$COAST/land_polygons.shp" >cut.shp
  run 3 cut.shp
  tail -n 1 err.txt | grep -q "'cut.shp" || fail "cut.shp of $size bytes: last line is '$(tail -n 1 err.txt)'"
  [ "$(cat cut.qvf1)" = "earlier map" ] || fail "cut.shp of $size bytes: the earlier map was replaced"
done

# An extent that misses the data makes a map without it, which is said.
run 0 -extent=0,0,1,1 cafe.osm
grep -q "^warning: no object of the inputs lies within the map's extent" err.txt || fail "extent beside the data: no warning"
run 0 cafe.osm
grep -q "^warning: no object" err.txt && fail "cafe.osm: warned of no objects"

# A folder named like an input file is refused as a folder, not read and then "not found".
mkdir folder.osm
run 46 folder.osm
[ "$(tail -n 1 err.txt)" = "error: the input 'folder.osm' is a folder; name its files instead (a name ending in '/' walks a folder)" ] ||
  fail "folder.osm: last line is '$(tail -n 1 err.txt)'"

# A height folder without tiles adds nothing to the map, which is said.
mkdir no-tiles
run 0 -usgs=no-tiles cafe.osm
grep -q "^warning: the folder 'no-tiles' holds no height or land-cover tiles" err.txt ||
  fail "-usgs=no-tiles: no warning"
# So does a MasterMap folder without road links.
run 0 -mastermap=no-tiles cafe.osm
grep -q "^warning: the MasterMap folder 'no-tiles' holds no road link files" err.txt ||
  fail "-mastermap=no-tiles: no warning"

# An input of some MiB makes the program run itself anew with large heap pages, where the
# system has them; the map and the messages are those of a run that may not (the setting
# already named in the environment), and the version line is written once.
mkdir restarted plain
awk 'BEGIN { print "<osm>"; for (i = 1; i <= 42000; i++) printf "<node id=\"%d\" lat=\"%.5f\" lon=\"%.5f\"><tag k=\"amenity\" v=\"cafe\"/><tag k=\"name\" v=\"Cafe %d\"/></node>\n", i, 52 + i / 100000, 13 + i / 100000, i; print "</osm>" }' >restarted/many.osm
[ "$(wc -c <restarted/many.osm)" -ge 4194304 ] || fail "many.osm: smaller than 4 MiB"
cp restarted/many.osm plain/
(cd restarted && "$SKELBOR" many.osm >out.txt 2>err.txt) || fail "many.osm: status $?"
(cd plain && GLIBC_TUNABLES=glibc.malloc.hugetlb=0 "$SKELBOR" many.osm >out.txt 2>err.txt) ||
  fail "many.osm without restart: status $?"
cmp -s restarted/many.qvf1 plain/many.qvf1 || fail "many.osm: maps differ with and without the restart"
[ "$(grep -c "built using Galdrimon" restarted/err.txt)" -eq 1 ] || fail "many.osm: version line not once"
grep -v "^info: generated file in " restarted/err.txt >restarted/log.txt
grep -v "^info: generated file in " plain/err.txt | cmp -s - restarted/log.txt ||
  fail "many.osm: messages differ with and without the restart"

exit $FAILED
